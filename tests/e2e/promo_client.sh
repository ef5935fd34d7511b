#!/usr/bin/env bash
# The promotion client of the real program against the local services: a child launch (no device
# id) and an adult launch with personalised ads (the advertising identifier as device id), each
# checked request by request in the record, with the icons downloaded once into the documents
# folder's cache; then a launch with the services down that still has its list from the cache.
# Usage: promo_client.sh BIN_DIR
set -euo pipefail
bin="${1:?usage: promo_client.sh BIN_DIR}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tmp=$(mktemp -d)
svc=""
trap '[ -n "$svc" ] && kill "$svc" 2>/dev/null; [ -n "${KEEP:-}" ] && cp -r "$tmp" "$KEEP"; rm -rf "$tmp"' EXIT
fail() { echo "promo: $*" >&2; [ -f "$tmp/err" ] && tail -40 "$tmp/err" | sed 's/^/  | /' >&2; exit 1; }
unset DISPLAY WAYLAND_DISPLAY
key=4f9c2a7e1b3d5c8a6e0f2b4d7a9c1e3f
games=14
shots="$(cd "$bin/.." && pwd)/e2e-shots/promo"
mkdir -p "$shots"

# services [FLAGS...]: (re)starts the reference services and sets $port.
services() {
    [ -n "$svc" ] && kill "$svc" 2>/dev/null && wait "$svc" 2>/dev/null || true
    rm -f "$tmp/svc.out"
    ${CUPCAKE_EMULATOR:-} "$bin/cupcake-services" --port 0 --record "$tmp/record.jsonl" "$@" >"$tmp/svc.out" 2>&1 &
    svc=$!
    for _ in $(seq $((200 * ${CUPCAKE_TIME_SCALE:-1}))); do grep -q "listening on" "$tmp/svc.out" 2>/dev/null && break; sleep 0.05; done
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$tmp/svc.out")
    [ -n "$port" ] || fail "the services did not start"
}
services --promo-games $games
settings() { printf '{"consentBaseUrl": "http://127.0.0.1:%s/", "promotionBaseUrl": "http://127.0.0.1:%s/", "gameKey": "%s"}\n' "$1" "$1" "$key" >"$tmp/settings.json"; }
play() {
    sed "s#SHOTS/#$shots/#g" "$here/$1" >"$tmp/$1"
    ${CUPCAKE_EMULATOR:-} "$bin/cupcake-shop" --headless --seed 5 --settings "$tmp/settings.json" --data-dir "$2" --script "$tmp/$1" \
        2>"$tmp/err" || fail "$1 failed"
    cp "$tmp/err" "$tmp/$1.log"
}
# The promotion requests of the record, as the client sent them.
queries() { grep '"path":"/index.php"' "$tmp/record.jsonl" | sed 's/.*"query":"\([^"]*\)".*/\1/' || true; }
icons() { grep -c '"path":"/images/uploads/icon_' "$tmp/record.jsonl" || true; }
# Icons asked for at least once; a transfer slower than its turn in the queue is started over, so
# a busy machine may ask for some twice in one launch.
distinct_icons() { grep -o '"path":"/images/uploads/icon_[^"]*"' "$tmp/record.jsonl" | sort -u | wc -l; }
check_cache() {
    local c="$1/documents/kelvantormoreApps"
    [ -f "$c/list_$key.jsn" ] || fail "no list file in $c"
    python3 - "$c" "$key" "$games" <<'PY' || fail "the cache in $1 is not as written"
import json, os, sys
c, key, games = sys.argv[1], sys.argv[2], int(sys.argv[3])
raw = open(os.path.join(c, "list_%s.jsn" % key), "rb").read()
n = raw[0] * 256 + raw[1]
assert n == len(raw) - 2, "length prefix %d of %d bytes" % (n, len(raw) - 2)
keys = raw[2:].decode("utf-8").split(",")
assert len(keys) == games, keys
for k in keys:
    camp, game = k.split("_")
    info = open(os.path.join(c, camp, game, "info.jsn"), "rb").read()
    assert info[0] * 256 + info[1] == len(info) - 2
    obj = json.loads(info[2:].decode("utf-8"))
    assert obj["icon_loaded"] is True and obj["icon_bmp"] is None and obj["campaign_id"] == int(camp), obj
    ico = open(os.path.join(c, camp, game, "ico.ibm"), "rb").read()
    assert ico[:8] == b"\x89PNG\r\n\x1a\n", "ico.ibm of %s is no PNG" % k
PY
}

settings "$port"
play promo_child.play "$tmp/child"
want="r=getAuth/index&key=$key&install=true&udid=null&instantiate=true&installed_games=null"
[ "$(queries | head -1)" = "$want" ] || fail "child authentication: $(queries | head -1)"
if queries | grep -q 'viewMoreapps'; then fail "a list request after the list came with the authentication"; fi
[ "$(distinct_icons)" = "$games" ] || fail "child launch: $(distinct_icons) icons downloaded for $games games"
check_cache "$tmp/child"

: >"$tmp/record.jsonl"
play promo_adult.play "$tmp/adult"
adv=$(sed -n 's/^udid now : //p' "$tmp/promo_adult.play.log" | head -1)
[[ "$adv" =~ ^[0-9a-f-]{36}$ ]] || fail "no advertising identifier as device id: '$adv'"
want="r=getAuth/index&key=$key&install=true&udid=$adv&instantiate=true&installed_games=null"
[ "$(queries | head -1)" = "$want" ] || fail "adult authentication: $(queries | head -1)"
[ "$(distinct_icons)" = "$games" ] || fail "adult launch: $(distinct_icons) icons downloaded for $games games"
check_cache "$tmp/adult"
# The registry holds this game's key in the private folder.
python3 - "$tmp/adult/app/kelvantorinstalledList/installedGames.str" "$key" <<'PY' || fail "no registry file"
import sys
raw = open(sys.argv[1], "rb").read()
assert raw[2:].decode() == sys.argv[2], raw
PY

# The panel from the menu: impression with every pair, the click report of the second game.
: >"$tmp/record.jsonl"
play promo_panel.play "$tmp/child"
pairs=$(python3 -c 'import json; g=json.load(open("'"$here"'/../../tools/services/games.json"))["games"]; print(",".join("%d_%d" % (x["campaign_id"], x["game_id"]) for x in g))')
queries | grep -qx "r=sendData/moreappsImpression&id_campaigns=$pairs&master_id=0&device_id=null" ||
    fail "no impression report with all pairs: $(queries | grep Impression)"
queries | grep -qx "r=sendData/moreappsClick&id_campaign=502&game_id=102&master_id=0&device_id=null" ||
    fail "no click report: $(queries | grep Click)"
# Pictures load for the banners only: the three thumbs at the authentication, then the carousel in
# the resume panel after the store visit (every game once); the more-games icons come from the cache.
got=$(grep -o '"path":"/images/uploads/icon_[a-z]*' "$tmp/record.jsonl" | sed 's/.*icon_//' | sort | tr '\n' ' ' || true)
[ "$got" = "harborboats honeyhive puddlejump snowballbuddies starsprinkle tinygarden " ] ||
    fail "the panel launch fetched the icons: $got"

# A second store visit, once the resume panel has shown the banner: the panel and the silence stay
# (on a copy, so the launches the rating prompt counts stay those of the steps below).
cp -r "$tmp/child" "$tmp/visit"
play promo_store_visit.play "$tmp/visit"

# A changed list with failing icons: the newer icon of the first game is asked for again.
services --promo-games $games --list-variant 2 --icon-fail 1000
settings "$port"
: >"$tmp/record.jsonl"
play promo_spinner.play "$tmp/child"
grep -q '"path":"/images/uploads/icon_puddlejump.png"' "$tmp/record.jsonl" || fail "the newer icon was not fetched"
list=$(python3 -c 'import sys; r=open(sys.argv[1],"rb").read(); print(r[2:].decode())' "$tmp/child/documents/kelvantormoreApps/list_$key.jsn")
case "$list" in 501_101,502_102,504_104,*) ;; *) fail "the merged list file is $list" ;; esac

# Services down: the list still comes from the cache, and no icon is fetched again.
settings 9
play promo_cached.play "$tmp/adult"
before=$(cd "$tmp/child/documents" && find kelvantormoreApps -type f | sort | xargs md5sum)
play promo_cached.play "$tmp/child"
after=$(cd "$tmp/child/documents" && find kelvantormoreApps -type f | sort | xargs md5sum)
[ "$before" = "$after" ] || fail "the cache changed with the services down"
# Every promotion answer nested 100,000 arrays deep: no answer, one line each, and the game plays.
services --promo-games $games --nested index.php
# Without ads, so the way to the level waits for no interstitial.
printf '{"consentBaseUrl": "http://127.0.0.1:%s/", "promotionBaseUrl": "http://127.0.0.1:%s/", "gameKey": "%s", "ads": {"supported": false}}\n' \
    "$port" "$port" "$key" >"$tmp/settings.json"
play promo_nested.play "$tmp/nested"
[ "$(grep -c 'answer of getAuth refused: nested deeper than 64 levels' "$tmp/promo_nested.play.log")" = 1 ] ||
    fail "the nested authentication answer was not refused once"
[ ! -e "$tmp/nested/documents/kelvantormoreApps/list_$key.jsn" ] || fail "a list file from a refused answer"
echo "promo: child launch, adult launch, the second store visit, the cache with the services down and nested answers passed"
