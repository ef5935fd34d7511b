#!/usr/bin/env bash
# The game, headless, from launch through levels 1 to 3, the time shop and a busy level 4.
# Screenshots are kept in $CUPCAKE_SHOT_DIR/game (BIN_DIR/../e2e-shots/game when unset).
# Usage: game_play.sh BIN_DIR
NAME=game
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"
shots=$(shots_dir game)
seed=11
# Both services point at a closed local port. The game alone: without ads play goes straight on
# (the ad waits have ads_flow.sh).
settings 9 '"ads": {"supported": false}'
stored_level() {
    local db
    db=$(find "$1" -name stores.sqlite | head -1)
    [ -n "$db" ] || fail "no stores under $1"
    sqlite3 "$db" "SELECT value FROM entries WHERE store = 'FrostLane' AND key = 'gameLevel'"
}

start=$(date +%s%N)
play game_menu.play "$tmp/menu"
end=$(date +%s%N)
echo "game: launch, menu and level 1 to its time-up (94 s of clock time) took $(((end - start) / 1000000)) ms"
for s in game_preloader game_menu game_start; do is_png "$shots/$s.png" || fail "no $s.png"; done
[ -z "$(stored_level "$tmp/menu")" ] || fail "a lost level stored a level"

play game_level.play "$tmp/level"
for s in game_lose game_win game_timeshop game_intro; do is_png "$shots/$s.png" || fail "no $s.png"; done
[ "$(stored_level "$tmp/level")" = 3 ] || fail "the store holds level $(stored_level "$tmp/level"), not 3"

# Won, then left before next (the back key and yes): the next launch starts at level 2.
sed -n '1,/^screenshot SHOTS\/game_win.png$/p' "$here/game_level.play" | sed "s#SHOTS/#$shots/#g" >"$tmp/win_leave.play"
printf 'key back\npress leaveUi.leave_ui.leaveui_yes\nexpect-exit 0\n' >>"$tmp/win_leave.play"
${CUPCAKE_EMULATOR:-} "$bin/cupcake-shop" --headless --seed "$seed" --settings "$tmp/settings.json" --data-dir "$tmp/won" \
    --script "$tmp/win_leave.play" 2>"$tmp/err" || fail "win_leave.play failed"
[ "$(stored_level "$tmp/won")" = 2 ] || fail "a won level left before next stored level $(stored_level "$tmp/won"), not 2"
printf 'wait-until root.currentFrame == 2 900\nexpect root.gameLevel == 2\n' >"$tmp/relaunch.play"
${CUPCAKE_EMULATOR:-} "$bin/cupcake-shop" --headless --seed "$seed" --settings "$tmp/settings.json" --data-dir "$tmp/won" \
    --script "$tmp/relaunch.play" 2>"$tmp/err" || fail "the launch after the won level is not at level 2"

# A saved level 4: its customers come with two orders.
${CUPCAKE_EMULATOR:-} "$bin/cupcake-shop" --headless --frames 1 --settings "$tmp/settings.json" --data-dir "$tmp/busy" 2>"$tmp/err" ||
    fail "could not create the stores"
db=$(find "$tmp/busy" -name stores.sqlite | head -1)
sqlite3 "$db" "INSERT OR REPLACE INTO entries(store, key, kind, value) VALUES('FrostLane', 'gameLevel', 3, 4)"
play game_busy.play "$tmp/busy"
is_png "$shots/game_busy.png" || fail "no game_busy.png"
echo "game: passed; screenshots in $shots"
