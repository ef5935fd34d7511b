#!/usr/bin/env bash
# Small descriptions that ask for huge pictures, in the real program: 5 KB of "W" at the largest
# text size on one line, and artwork scaled inside a scaled element. The popups show, the child
# goes on to the game, and the program's peak memory is measured: under 300 MB (or the limit in
# MB that CUPCAKE_SURFACE_PEAK_MB gives), since no surface is larger than what is on screen.
# Usage: consent_surfaces.sh BIN_DIR
NAME=consent_surfaces
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"
shots=$(shots_dir consent_surfaces)
seed=5
svc=""
on_exit '[ -n "$svc" ] && kill "$svc" 2>/dev/null'
services="$here/../../tools/services"
limit="${CUPCAKE_SURFACE_PEAK_MB:-300}"

back="onPress:' int_agree=1; int_callback=1; int_coppa=1; int_iba=0; goto=game;'"
long=$(head -c 5120 /dev/zero | tr '\0' W)
cases=(
"long_line|popup_group:{ p1:{ txt_a:{ textSize:'256', text:'$long' }, btn_ok:{ text:'OK', y:'200', $back } } }"
"nested_scales|popup_group:{ p1:{ vec_a:{ defPic:'VecBgBlue', scaleX:'16', scaleY:'16', mc.scaleX:'2', mc.scaleY:'2' }, btn_ok:{ text:'OK', y:'200', $back } } }"
)
p=root.ctrlEU_mc.curPopUp
for c in "${cases[@]}"; do
    IFS='|' read -r name description <<<"$c"
    rm -rf "$tmp/svc" && mkdir -p "$tmp/svc"
    for f in privacy.mobile.html games.json images; do ln -s "$services/$f" "$tmp/svc/$f"; done
    printf '%s' "$description" >"$tmp/svc/consent_flow.txt"
    : >"$tmp/svc.out"
    ${CUPCAKE_EMULATOR:-} "$bin/cupcake-services" --port 0 --record "$tmp/record.jsonl" --data "$tmp/svc" >"$tmp/svc.out" 2>&1 &
    svc=$!
    for _ in $(seq $((200 * ${CUPCAKE_TIME_SCALE:-1}))); do grep -q "listening on" "$tmp/svc.out" && break; sleep 0.05; done
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$tmp/svc.out")
    [ -n "$port" ] || fail "$name: the services did not start"
    settings "$port" '"ads": {"supported": false}'
    cat >"$tmp/$name.play" <<PLAY
wait-until $p.btn_ok.visible == true 300
wait 5
screenshot $shots/$name.png
tap $p.btn_ok
wait 3
expect $p.numChildren == 0
wait-until root.currentFrame == 2 600
PLAY
    # The peak resident size of the program alone, in KB.
    peak=$(python3 - "$tmp/err" ${CUPCAKE_EMULATOR:-} "$bin/cupcake-shop" --headless --seed "$seed" \
        --settings "$tmp/settings.json" --data-dir "$tmp/data_$name" --script "$tmp/$name.play" <<'PY'
import resource, subprocess, sys
with open(sys.argv[1], "wb") as err:
    code = subprocess.call(sys.argv[2:], stderr=err)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss if code == 0 else "failed")
PY
)
    kill "$svc" 2>/dev/null || true
    wait "$svc" 2>/dev/null || true
    svc=""
    [ "$peak" != failed ] || fail "$name: the game did not go on"
    echo "consent_surfaces: $name peaks at $((peak / 1024)) MB"
    if [ "$((peak / 1024))" -ge "$limit" ]; then fail "$name: peak $((peak / 1024)) MB, limit $limit MB"; fi
done
