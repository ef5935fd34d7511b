#!/usr/bin/env bash
# The width correction in the real program: the more-games panel in Russian (its install label,
# "УСТАНОВИТЬ", is the longest and is fitted smallest) on three phone screens. On the 4:3 screen the
# stretch makes glyphs wider than their box, so the label is measured 10 % wider and comes out
# narrower; on 5:3 and 20:9 it is fitted as drawn. Pictures of the panel at each shape for a person
# to look at.
# Usage: promo_screens.sh BIN_DIR
NAME=promo_screens
source "$(dirname "$0")/lib.sh" "$@"
seed=5
shots_root=$(shots_dir localization)
svc=""
on_exit '[ -n "$svc" ] && kill "$svc" 2>/dev/null'
${CUPCAKE_EMULATOR:-} "$bin/cupcake-services" --port 0 --record "$tmp/record.jsonl" --promo-games 6 >"$tmp/svc.out" 2>&1 &
svc=$!
for _ in $(seq $((200 * ${CUPCAKE_TIME_SCALE:-1}))); do grep -q "listening on" "$tmp/svc.out" 2>/dev/null && break; sleep 0.05; done
port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$tmp/svc.out")
[ -n "$port" ] || fail "the services did not start"
settings "$port" '"gameKey": "4f9c2a7e1b3d5c8a6e0f2b4d7a9c1e3f", "ads": {"supported": false}'

# width SCREEN: the install label's fitted width on that screen, and the panel's picture.
width() {
    shots="$tmp/shots"
    mkdir -p "$shots"
    sed "s#SHOTS/#$shots/#g" "$here/promo_screen.play" >"$tmp/screen.play"
    set +e
    LC_ALL=ru_RU.UTF-8 ${CUPCAKE_EMULATOR:-} "$bin/cupcake-shop" --headless --seed $seed --screen "$1" \
        --settings "$tmp/settings.json" --data-dir "$tmp/d$1" --script "$tmp/screen.play" 2>"$tmp/err"
    set -e
    local w
    w=$(sed -n 's/.*expect moreGamesApp.row0.btnInstall.txt.textWidth == WIDTH: got \([0-9.]*\)$/\1/p' "$tmp/err")
    [ -n "$w" ] || fail "no width on the $1 screen"
    is_png "$shots/panel.png" || fail "no picture of the panel on the $1 screen"
    [ "$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$shots/panel.png")" = "$1" ] ||
        fail "the picture is not the $1 screen"
    cp "$shots/panel.png" "$shots_root/panel_ru_$1.png"
    echo "$w"
}
four3=$(width 2048x1536)
five3=$(width 1280x768)
wide=$(width 2400x1080)
echo "promo_screens: install label width 4:3 $four3, 5:3 $five3, 20:9 $wide"
python3 - "$four3" "$five3" "$wide" <<'PY' || fail "widths 4:3 $four3, 5:3 $five3, 20:9 $wide"
import sys
a, b, c = map(float, sys.argv[1:])
assert b == c, "5:3 and 20:9 need no correction"
assert a < b, "the 4:3 screen measures wider, so its label is fitted smaller"
PY
echo "promo_screens: the width correction applies on the 4:3 screen only"
