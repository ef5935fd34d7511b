#!/usr/bin/env bash
# The leave and resume overlay and the rating prompt, headless: the background during the
# preloader and in play, the back key with no and yes, and the rating dialog at the next launch.
# Screenshots are kept in BIN_DIR/../e2e-shots/leave. Usage: leave.sh BIN_DIR
set -euo pipefail
bin="${1:?usage: leave.sh BIN_DIR}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
shots="$(cd "$bin/.." && pwd)/e2e-shots/leave"
mkdir -p "$shots"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "leave: $*" >&2; [ -f "$tmp/err" ] && sed 's/^/  | /' "$tmp/err" >&2; exit 1; }
is_png() { [ -f "$1" ] && [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ]; }

# No display, and no traffic beyond loopback: both services point at a closed local port.
unset DISPLAY WAYLAND_DISPLAY
cat >"$tmp/settings.json" <<'JSON'
{"consentBaseUrl": "http://127.0.0.1:9/", "promotionBaseUrl": "http://127.0.0.1:9/"}
JSON
# play SCRIPT DATA_DIR: runs a script of this folder; its exit code is left in $code.
play() {
    sed "s#SHOTS/#$shots/#g" "$here/$1" >"$tmp/$1"
    set +e
    "$bin/cupcake-shop" --headless --seed 5 --settings "$tmp/settings.json" --data-dir "$2" --script "$tmp/$1" 2>"$tmp/err"
    code=$?
    set -e
}
db_of() { find "$1" -name stores.sqlite | head -1; }
stored() { sqlite3 "$(db_of "$1")" "SELECT value FROM entries WHERE store = '$2' AND key = '$3'"; }

play leave_preloader.play "$tmp/pre"
[ "$code" -eq 0 ] || fail "leave_preloader.play failed"
play leave_resume.play "$tmp/resume"
[ "$code" -eq 0 ] || fail "leave_resume.play failed"
play leave_play.play "$tmp/play"
[ "$code" -eq 0 ] || fail "leave_play.play failed"

# A player who has reached level 3.
"$bin/cupcake-shop" --headless --frames 1 --settings "$tmp/settings.json" --data-dir "$tmp/exit" 2>"$tmp/err" ||
    fail "could not create the stores"
sqlite3 "$(db_of "$tmp/exit")" "INSERT OR REPLACE INTO entries(store, key, kind, value) VALUES('FrostLane', 'gameLevel', 3, 3)"
play leave_exit.play "$tmp/exit"
[ "$code" -eq 0 ] || fail "leave_exit.play exited with $code, not 0"
grep -qF "[cupcake] script passed" "$tmp/err" || fail "leave_exit.play did not pass"
[ "$(stored "$tmp/exit" FrostLane gameLevel)" = 3 ] || fail "the saved level is not 3 after leaving"
[ "$(stored "$tmp/exit" desktopRating launches)" = 2 ] || fail "the two returns were not counted as launches"
[ "$(stored "$tmp/exit" desktopRating events)" = 1 ] || fail "the menu visit was not counted"
play leave_rating.play "$tmp/exit"
[ "$code" -eq 0 ] || fail "leave_rating.play failed"

for s in leave_resume_preloader leave_resume_play leave_leave_play leave_leave_menu leave_rating_menu; do
    is_png "$shots/$s.png" || fail "no $s.png"
done
echo "leave: passed; screenshots in $shots"
