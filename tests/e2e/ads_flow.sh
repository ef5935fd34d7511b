#!/usr/bin/env bash
# The ad manager in the real program against the local services: a first launch on the child path
# with an interstitial behind the loading cover, a network that never fills, the replay every third
# time, and ads not supported. Screenshots are kept in $CUPCAKE_SHOT_DIR/ads (BIN_DIR/../e2e-shots/ads
# when unset). Usage: ads_flow.sh BIN_DIR
NAME=ads
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"
shots=$(shots_dir ads)
seed=5
svc=""
on_exit '[ -n "$svc" ] && kill "$svc" 2>/dev/null'

"$bin/cupcake-services" --port 0 --record "$tmp/record.jsonl" >"$tmp/svc.out" 2>&1 &
svc=$!
for _ in $(seq 200); do grep -q "listening on" "$tmp/svc.out" && break; sleep 0.05; done
port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$tmp/svc.out")
[ -n "$port" ] || fail "the services did not start"
# ads_settings ADS_JSON: the local services and the desktop network's settings.
ads_settings() { settings "$port" "\"ads\": $1"; }

ads_settings '{"fill": 1, "latencyMs": 300}'
play ads_first.play "$tmp/data"
for s in ads_cover ads_interstitial ads_black ads_black_fading ads_after; do [ -s "$shots/$s.png" ] || fail "no $s.png"; done
# Every load carried the child's tags: no request without them, none personalised.
loads=$(grep -c '^\[DesktopAds\] load interstitial' "$tmp/err" || true)
[ "$loads" -ge 2 ] || fail "expected the preload and the next one, saw $loads loads"
if grep '^\[DesktopAds\] load' "$tmp/err" | grep -qv 'rating=G underAgeOfConsent=true childDirected=false nonPersonalized=true'; then
    fail "a request went out without the child's tags"
fi

ads_settings '{"fill": 0}'
play ads_nofill.play "$tmp/data"

ads_settings '{"fill": 1}'
play ads_replay.play "$tmp/data"

ads_settings '{"supported": false}'
play ads_off.play "$tmp/data"
if grep -q '^\[DesktopAds\]' "$tmp/err"; then fail "a request went out with ads not supported"; fi
echo "ads: first launch, no fill, replay and no support passed; screenshots in $shots"
