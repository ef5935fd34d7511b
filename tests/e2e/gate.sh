#!/usr/bin/env bash
# The grown-ups' gate in front of every way out, the real program headless against the local
# services: a more-games row, the promotion banner inside the resume panel and "Rate Now". Nothing
# leaves and nothing is reported before the gate is passed; a headless run starts no outside
# program (an xdg-open on the PATH would leave a mark). Screenshots of the gate go to
# $CUPCAKE_SHOT_DIR/gate (BIN_DIR/../e2e-shots/gate when unset).
# Usage: gate.sh BIN_DIR
NAME=gate
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"
shots=$(shots_dir gate)
seed=5
key=4f9c2a7e1b3d5c8a6e0f2b4d7a9c1e3f
svc=""
on_exit '[ -n "$svc" ] && kill "$svc"'
${CUPCAKE_EMULATOR:-} "$bin/cupcake-services" --port 0 --record "$tmp/record.jsonl" --promo-games 6 >"$tmp/svc.out" 2>&1 &
svc=$!
for _ in $(seq $((200 * ${CUPCAKE_TIME_SCALE:-1}))); do grep -q "listening on" "$tmp/svc.out" 2>/dev/null && break; sleep 0.05; done
port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$tmp/svc.out")
[ -n "$port" ] || fail "the services did not start"
settings "$port" "\"gameKey\": \"$key\""
mkdir -p "$tmp/path"
printf '#!/bin/sh\ntouch "%s/outside-program-started"\n' "$tmp" >"$tmp/path/xdg-open"
chmod +x "$tmp/path/xdg-open"
export PATH="$tmp/path:$PATH"
db_of() { find "$1" -name stores.sqlite | head -1; }
# the line numbers of the first line holding each text, in the program's output
first() { grep -nF -- "$1" "$tmp/err" | head -1 | cut -d: -f1; }
before() {
    local a b
    a=$(first "$1"); b=$(first "$2")
    [ -n "$a" ] && [ -n "$b" ] && [ "$a" -lt "$b" ] || fail "\"$1\" does not come before \"$2\""
}
links() { grep -c "link not opened in a headless run" "$tmp/err" || true; }

: >"$tmp/record.jsonl"
play gate_panel.play "$tmp/panel"
[ "$(links)" = 1 ] || fail "the panel opened $(links) links, not one"
[ "$(grep -c 'moreappsClick' "$tmp/record.jsonl" || true)" = 1 ] || fail "not one click report from the panel"
before "[ParentGate] passed" "link not opened in a headless run"
before "[ParentGate] passed" "+[EVENT]:moreAppsClicked"

: >"$tmp/record.jsonl"
play gate_banner.play "$tmp/banner"
[ "$(links)" = 1 ] || fail "the banner opened $(links) links, not one"
[ "$(grep -c 'sendData/click' "$tmp/record.jsonl" || true)" = 1 ] || fail "not one click report from the banner"
before "[ParentGate] passed" "+[EVENT]:bannerClicked"

# A player whose rating conditions hold: the menu shows the prompt.
${CUPCAKE_EMULATOR:-} "$bin/cupcake-shop" --headless --frames 1 --settings "$tmp/settings.json" --data-dir "$tmp/rate" 2>"$tmp/err" ||
    fail "could not create the stores"
sqlite3 "$(db_of "$tmp/rate")" "INSERT OR REPLACE INTO entries(store, key, kind, value) VALUES('desktopRating', 'launches', 3, 5), ('desktopRating', 'events', 3, 5)"
play gate_rating.play "$tmp/rate"
[ "$(links)" = 1 ] || fail "\"Rate Now\" opened $(links) links, not one"
url=$(sed -n 's/.*link not opened in a headless run: //p' "$tmp/err")
[[ "$url" =~ ^https://play\.google\.com/store/apps/details\?id=[a-z][a-z0-9_.]*$ ]] || fail "the Play page has no application id: $url"
before "[ParentGate] passed" "[RateBox] User did rate!"
[ "$(sqlite3 "$(db_of "$tmp/rate")" "SELECT value FROM entries WHERE store = 'desktopRating' AND key = 'rated'")" = 1 ] ||
    fail "the rating was not remembered"

[ ! -e "$tmp/outside-program-started" ] || fail "a headless run started an outside program"
for s in gate_panel gate_banner gate_rating; do is_png "$shots/$s.png" || fail "no $s.png"; done
echo "gate: passed; screenshots in $shots"
