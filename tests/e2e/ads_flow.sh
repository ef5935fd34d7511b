#!/usr/bin/env bash
# The ad manager in the real program against the local services: a first launch on the child path
# with an interstitial behind the loading cover, a network that never fills, the replay every third
# time, and ads not supported. Screenshots are kept in BIN_DIR/../e2e-shots/ads. Usage: ads_flow.sh BIN_DIR
set -euo pipefail
bin="${1:?usage: ads_flow.sh BIN_DIR}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
shots="$(cd "$bin/.." && pwd)/e2e-shots/ads"
mkdir -p "$shots"
tmp=$(mktemp -d)
svc=""
trap '[ -n "$svc" ] && kill "$svc" 2>/dev/null; rm -rf "$tmp"' EXIT
fail() { echo "ads: $*" >&2; [ -f "$tmp/err" ] && sed 's/^/  | /' "$tmp/err" >&2; exit 1; }
unset DISPLAY WAYLAND_DISPLAY

"$bin/cupcake-services" --port 0 --record "$tmp/record.jsonl" >"$tmp/svc.out" 2>&1 &
svc=$!
for _ in $(seq 200); do grep -q "listening on" "$tmp/svc.out" && break; sleep 0.05; done
port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$tmp/svc.out")
[ -n "$port" ] || fail "the services did not start"
# settings ADS_JSON: the local services and the desktop network's settings.
settings() {
    printf '{"consentBaseUrl": "http://127.0.0.1:%s/", "promotionBaseUrl": "http://127.0.0.1:%s/", "ads": %s}\n' \
        "$port" "$port" "$1" >"$tmp/settings.json"
}
play() {
    sed "s#SHOTS/#$shots/#g" "$here/$1" >"$tmp/$1"
    "$bin/cupcake-shop" --headless --seed 5 --settings "$tmp/settings.json" --data-dir "$2" --script "$tmp/$1" \
        2>"$tmp/err" || fail "$1 failed"
}

settings '{"fill": 1, "latencyMs": 300}'
play ads_first.play "$tmp/data"
for s in ads_cover ads_interstitial ads_black ads_black_fading ads_after; do [ -s "$shots/$s.png" ] || fail "no $s.png"; done
# Every load carried the child's tags: no request without them, none personalised.
loads=$(grep -c '^\[DesktopAds\] load interstitial' "$tmp/err" || true)
[ "$loads" -ge 2 ] || fail "expected the preload and the next one, saw $loads loads"
if grep '^\[DesktopAds\] load' "$tmp/err" | grep -qv 'rating=G underAgeOfConsent=true childDirected=false nonPersonalized=true'; then
    fail "a request went out without the child's tags"
fi

settings '{"fill": 0}'
play ads_nofill.play "$tmp/data"

settings '{"fill": 1}'
play ads_replay.play "$tmp/data"

settings '{"supported": false}'
play ads_off.play "$tmp/data"
if grep -q '^\[DesktopAds\]' "$tmp/err"; then fail "a request went out with ads not supported"; fi
echo "ads: first launch, no fill, replay and no support passed; screenshots in $shots"
