#!/usr/bin/env bash
# The real program in a real window on a private X server, played with real pointer events: the
# first launch's consent popups, the menu, the play screen, then a palette piece pressed and dragged
# over the counter; the window is captured mid-drag and the pixels under the pointer must be the
# piece's. Leaves by the back key and the leave panel's yes. Skips (77) when no X server can be
# made. The mid-drag capture is kept as $CUPCAKE_SHOT_DIR/window/mid_drag.png.
# Usage: window_drag.sh BIN_DIR [software]
# With software the window is drawn by SDL's software renderer, for the sanitizer builds: Mesa's GL
# driver (the renderer a window gets by default) leaves allocations that the leak check cannot
# place once the driver is unloaded.
NAME=window_drag
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"
skip() { echo "$NAME: skipped: $*"; exit 77; }
for t in Xvfb xdotool xwd python3; do command -v "$t" >/dev/null || skip "no $t (scripts/setup installs it)"; done
scale=${CUPCAKE_TIME_SCALE:-1}
renderer=()
case "${2:-}" in
    "") ;;
    software) renderer=(SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0) ;;
    *) fail "unknown renderer choice \"$2\"" ;;
esac
px="python3 $here/xwd_pixels.py"
shots=$(shots_dir window)
svc="" game="" xvfb=""
# a run that failed half-way ends its program at once
on_exit '[ -n "$game" ] && kill -9 "$game" 2>/dev/null'
on_exit '[ -n "$svc" ] && kill "$svc" 2>/dev/null'
on_exit '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null'

# The screen is the design size, so window pixels are design units.
Xvfb -displayfd 3 -screen 0 1280x768x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.err" &
xvfb=$!
for _ in $(seq $((100 * scale))); do [ -s "$tmp/display" ] && break; kill -0 "$xvfb" 2>/dev/null || break; sleep 0.05; done
[ -s "$tmp/display" ] || skip "no X server could be started: $(tail -1 "$tmp/xvfb.err")"
export DISPLAY=":$(head -1 "$tmp/display")"

${CUPCAKE_EMULATOR:-} "$bin/cupcake-services" --port 0 --record "$tmp/record.jsonl" >"$tmp/svc.out" 2>&1 &
svc=$!
for _ in $(seq $((200 * scale))); do grep -q "listening on" "$tmp/svc.out" && break; sleep 0.05; done
port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$tmp/svc.out")
[ -n "$port" ] || fail "the services did not start"
# Without ads the play button opens the play screen at once.
settings "$port" '"ads": {"supported": false}'

env SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "${renderer[@]}" \
    LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/window_lsan.supp" \
    ${CUPCAKE_EMULATOR:-} "$bin/cupcake-shop" --seed 11 \
    --settings "$tmp/settings.json" --data-dir "$tmp/data" 2>"$tmp/err" &
game=$!
win=""
for _ in $(seq $((100 * scale))); do
    win=$(xdotool search --name '^Cupcake Shop$' 2>/dev/null | head -1) && [ -n "$win" ] && break
    kill -0 "$game" 2>/dev/null || fail "the program ended without a window"
    sleep 0.1
done
[ -n "$win" ] || fail "no window came"

# await WHAT X Y RRGGBB: until the window shows that colour there (within a few steps a channel).
await() { $px wait "$win" "$2" "$3" "$4" 12 $((15 * scale)) || fail "waiting for $1"; }
click() { xdotool mousemove --window "$win" "$1" "$2" click 1; }

await "the age popup (its yellow frame)" 220 400 FFD166
click 688 399  # the keypad's 7
click 640 615  # OK
await "the child's popup (its blue frame)" 220 400 8ED8F5
click 640 615  # Play
await "the menu (the sign's pink frame)" 345 250 FF8FB1
click 640 530  # the menu's play button
await "the start page (the level medal)" 600 200 FFD166
click 640 530  # start
await "the play screen (the chocolate cake on its palette)" 164 625 7B4B2A

# The chocolate cake (layer 2, variant 2) pressed and dragged in steps to a bare spot of the wall,
# clear of every customer's place.
fx=640 fy=250
xdotool mousemove --window "$win" 164 625
sleep 0.2
xwd -silent -id "$win" >"$tmp/before.xwd"
xdotool mousedown 1
for i in 1 2 3 4 5 6 7 8; do
    xdotool mousemove --window "$win" $((164 + (fx - 164) * i / 8)) $((625 + (fy - 625) * i / 8))
    sleep 0.05
done
await "the piece under the pointer" $fx $fy 7B4B2A
xwd -silent -id "$win" >"$tmp/during.xwd"
xdotool mouseup 1
$px png "$tmp/during.xwd" "$shots/mid_drag.png"
read -r changed mean < <($px changed "$tmp/before.xwd" "$tmp/during.xwd" $fx $fy 10)
cake=$($px near "$tmp/during.xwd" $fx $fy 10 7B4B2A 16)
echo "$NAME: mid-drag, of the 441 pixels around the pointer $changed changed (mean $mean), $cake are the cake's"
[ "$changed" -ge 400 ] || fail "only $changed of 441 pixels under the pointer changed mid-drag"
[ "$cake" -ge 300 ] || fail "only $cake of 441 pixels under the pointer are the cake's colour"
# Let go over the wall: the piece is gone and the wall shows again.
await "the wall after the release" $fx $fy "$($px colour "$tmp/before.xwd" $fx $fy)"

xdotool mousemove --window "$win" 640 400 key Escape
await "the leave panel (its yes button)" 900 256 7FD1AE
click 1005 256  # yes
for _ in $(seq $((100 * scale))); do kill -0 "$game" 2>/dev/null || break; sleep 0.1; done
kill -0 "$game" 2>/dev/null && fail "the program did not end after the leave panel's yes"
set +e
wait "$game"
code=$?
set -e
game=""
[ "$code" -eq 0 ] || fail "the program ended with $code after the leave panel's yes"
echo "$NAME: the dragged piece shows under the pointer in the window; capture in $shots/mid_drag.png"
