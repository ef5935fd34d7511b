#!/usr/bin/env bash
# The leave and resume overlay and the rating prompt, headless: the background during the
# preloader and in play (where the level stands still behind the panel), the back key with no and
# yes, and the rating dialog at the next launch.
# Screenshots are kept in $CUPCAKE_SHOT_DIR/leave (BIN_DIR/../e2e-shots/leave when unset).
# Usage: leave.sh BIN_DIR
NAME=leave
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"
shots=$(shots_dir leave)
seed=5
# Both services point at a closed local port.
settings 9
db_of() { find "$1" -name stores.sqlite | head -1; }
stored() { sqlite3 "$(db_of "$1")" "SELECT value FROM entries WHERE store = '$2' AND key = '$3'"; }

run_script leave_preloader.play "$tmp/pre"
[ "$code" -eq 0 ] || fail "leave_preloader.play failed"
run_script leave_resume.play "$tmp/resume"
[ "$code" -eq 0 ] || fail "leave_resume.play failed"
run_script leave_play.play "$tmp/play"
[ "$code" -eq 0 ] || fail "leave_play.play failed"
run_script leave_hold.play "$tmp/hold"
[ "$code" -eq 0 ] || fail "leave_hold.play failed"

# A player who has reached level 3.
${CUPCAKE_EMULATOR:-} "$bin/cupcake-shop" --headless --frames 1 --settings "$tmp/settings.json" --data-dir "$tmp/exit" 2>"$tmp/err" ||
    fail "could not create the stores"
sqlite3 "$(db_of "$tmp/exit")" "INSERT OR REPLACE INTO entries(store, key, kind, value) VALUES('FrostLane', 'gameLevel', 3, 3)"
run_script leave_exit.play "$tmp/exit"
[ "$code" -eq 0 ] || fail "leave_exit.play exited with $code, not 0"
grep -qF "[cupcake] script passed" "$tmp/err" || fail "leave_exit.play did not pass"
[ "$(stored "$tmp/exit" FrostLane gameLevel)" = 3 ] || fail "the saved level is not 3 after leaving"
[ "$(stored "$tmp/exit" desktopRating launches)" = 2 ] || fail "the two returns were not counted as launches"
[ "$(stored "$tmp/exit" desktopRating events)" = 1 ] || fail "the menu visit was not counted"
run_script leave_rating.play "$tmp/exit"
[ "$code" -eq 0 ] || fail "leave_rating.play failed"

for s in leave_resume_preloader leave_resume_play leave_leave_play leave_leave_menu leave_rating_menu; do
    is_png "$shots/$s.png" || fail "no $s.png"
done
echo "leave: passed; screenshots in $shots"
