#!/usr/bin/env bash
# A long policy page (thirty copies of the reference page, well under the page's size limit) in
# the real program: it is shown from its top, its links open and it scrolls to its very end. Such a
# page is laid out and drawn paragraph by paragraph, which the reference page is too short for.
# Screenshots are kept in $CUPCAKE_SHOT_DIR/policy_long (BIN_DIR/../e2e-shots/policy_long when unset).
# Usage: policy_long.sh BIN_DIR
NAME=policy_long
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"
shots=$(shots_dir policy_long)
seed=5
svc=""
on_exit '[ -n "$svc" ] && kill "$svc" 2>/dev/null'

src="$here/../../tools/services"
mkdir -p "$tmp/svc"
cp -r "$src/consent_flow.txt" "$src/games.json" "$src/images" "$tmp/svc/"
python3 - "$src/privacy.mobile.html" "$tmp/svc/privacy.mobile.html" <<'PY'
import sys
page = open(sys.argv[1], encoding="utf-8").read()
b, e = page.index("<body>") + 6, page.index("</body>")
body = "".join("<p><b>Copy %d</b></p>" % i + page[b:e] for i in range(30))
open(sys.argv[2], "w", encoding="utf-8").write(page[:b] + body + page[e:])
PY

${CUPCAKE_EMULATOR:-} "$bin/cupcake-services" --port 0 --data "$tmp/svc" --record "$tmp/record.jsonl" >"$tmp/svc.out" 2>&1 &
svc=$!
for _ in $(seq $((200 * ${CUPCAKE_TIME_SCALE:-1}))); do grep -q "listening on" "$tmp/svc.out" && break; sleep 0.05; done
port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$tmp/svc.out")
[ -n "$port" ] || fail "the services did not start"
settings "$port"
play consent_first.play "$tmp/data"

{
    cat <<'PLAY'
wait-until root.currentFrame == 2 600
wait 40
tap root.privacyTxtMc.btnConfig_mc.menu.btnPrv.btnMainPrivacy
wait 60
expect-visible policy_mc
expect policy_mc.btnScroll.y == -260
screenshot SHOTS/policy_top.png
tap 300 638
# The page's link leaves the app only past the grown-ups' gate.
expect root.parentGate.shown == true
tap parentGate.answerKey1
tap parentGate.answerKey2
wait 5
expect-log link not opened in a headless run: https://www.frostlane.example/privacy
PLAY
    for _ in $(seq 200); do echo "drag 640 700 640 100"; done
    cat <<'PLAY'
wait 5
expect policy_mc.btnScroll.y == 295
screenshot SHOTS/policy_end.png
PLAY
} | sed "s#SHOTS/#$shots/#g" >"$tmp/run.play"
set +e
${CUPCAKE_EMULATOR:-} "$bin/cupcake-shop" --headless --seed "$seed" --settings "$tmp/settings.json" --data-dir "$tmp/data" \
    --script "$tmp/run.play" 2>"$tmp/err"
code=$?
set -e
[ "$code" -eq 0 ] || fail "the long page's script failed"
is_png "$shots/policy_end.png" || fail "no screenshot of the page's end"
echo "policy_long: a page of $(wc -c <"$tmp/svc/privacy.mobile.html") bytes shown, its link followed, scrolled to its end"
