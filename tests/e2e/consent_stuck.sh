#!/usr/bin/env bash
# Consent descriptions that used to leave a child in front of a cover with no way on: each time
# the popups close, the game reaches its menu and a level can be started.
# The menu of each run is kept in BIN_DIR/../e2e-shots/consent_stuck. Usage: consent_stuck.sh BIN_DIR
set -euo pipefail
bin="${1:?usage: consent_stuck.sh BIN_DIR}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
shots="$(cd "$bin/.." && pwd)/e2e-shots/consent_stuck"
mkdir -p "$shots"
services="$here/../../tools/services"
tmp=$(mktemp -d)
svc=""
trap '[ -n "$svc" ] && kill "$svc" 2>/dev/null; rm -rf "$tmp"' EXIT
fail() { echo "consent_stuck: $*" >&2; [ -f "$tmp/err" ] && sed 's/^/  | /' "$tmp/err" >&2; exit 1; }
unset DISPLAY WAYLAND_DISPLAY

# name | description | play lines before the menu | play lines on the menu | log line that names the cause
cases=(
"empty group|popup_group:{ }|||the popup group is empty"
"misspelt first element|popup_group:{ p1:{ btnn_ok:{ onPress:' int_agree=1; goto=game;' } } }|||no element class for btnn_ok"
"unknown prefix in the middle|popup_group:{ p1:{ txt_a:{ text:'Hello' }, box_b:{ }, btn_ok:{ onPress:' goto=game;' } } }|||no element class for box_b"
"a button to a missing popup|popup_group:{ p1:{ btn_ok:{ onPress:' int_age=9; goto=p2;' } } }|tap root.ctrlEU_mc.curPopUp.btn_ok||no popup p2"
"consent settings without their popup|popup_group:{ p1:{ btn_ok:{ onPress:' int_agree=1; btnMainConsent=1; goto=game;' } } }|tap root.ctrlEU_mc.curPopUp.btn_ok|tap root.privacyTxtMc.btnConfig_mc.menu.btnCns.btnMainConsent|consent settings: the description has no popup popup_parents_flag"
)

n=0
for c in "${cases[@]}"; do
    IFS='|' read -r name description before menu cause <<<"$c"
    n=$((n + 1))
    data="$tmp/data"
    rm -rf "$data" && mkdir -p "$data"
    for f in privacy.mobile.html games.json images; do ln -s "$services/$f" "$data/$f"; done
    printf '%s' "$description" >"$data/consent_flow.txt"
    : >"$tmp/svc.out"
    ${CUPCAKE_EMULATOR:-} "$bin/cupcake-services" --port 0 --record "$tmp/record.jsonl" --data "$data" >"$tmp/svc.out" 2>&1 &
    svc=$!
    for _ in $(seq 200); do grep -q "listening on" "$tmp/svc.out" && break; sleep 0.05; done
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$tmp/svc.out")
    [ -n "$port" ] || fail "$name: the services did not start"
    # No ads: play goes straight to the level, which is what these runs look at.
    printf '{"consentBaseUrl": "http://127.0.0.1:%s/", "promotionBaseUrl": "http://127.0.0.1:%s/", "ads": {"supported": false}}\n' "$port" "$port" \
        >"$tmp/settings.json"
    {
        [ -n "$before" ] && echo "wait-until root.ctrlEU_mc.curPopUp.numChildren == 1 300" && echo "$before"
        echo "wait-until root.currentFrame == 2 900"
        echo "expect-log [SEVER_STRING_LOADED]"
        echo "wait 40"
        [ -n "$menu" ] && echo "$menu" && echo "wait 5"
        echo "expect-log $cause"
        echo "expect root.ctrlEU_mc.curPopUp.numChildren == 0"
        echo "expect root.ctrlEU_mc.numChildren == 1"
        echo "screenshot $shots/menu_$n.png"
        echo "tap root.play_btn"
        echo "wait 12"
        echo "expect root.currentFrame == 4"
        echo "tap root.panelOverlay_mc.panel_mc.start_btn"
        echo "wait 12"
        echo "expect root.gameTime == 90"
    } >"$tmp/stuck.play"
    rm -rf "$tmp/app"
    ${CUPCAKE_EMULATOR:-} "$bin/cupcake-shop" --headless --seed 5 --settings "$tmp/settings.json" --data-dir "$tmp/app" \
        --script "$tmp/stuck.play" 2>"$tmp/err" || fail "$name: the game did not go on"
    kill "$svc" 2>/dev/null || true
    wait "$svc" 2>/dev/null || true
    svc=""
done
echo "consent_stuck: ${#cases[@]} descriptions that used to hold the child all reach a level"
