#!/usr/bin/env bash
# Ads under the family's answer in the real program against the local services: the service down
# at a first launch then a child's answer at the second; an adult's yes replaced by a parent's
# child answer; the ad's link with a failing next preload and the ad closed in the background; the
# back key and a quick tap on close during the test ad.
# Screenshots are kept in $CUPCAKE_SHOT_DIR/ads (BIN_DIR/../e2e-shots/ads when unset).
# Usage: ads_consent.sh BIN_DIR
NAME=ads_consent
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"
shots=$(shots_dir ads)
seed=5
svc=""
on_exit '[ -n "$svc" ] && kill "$svc" 2>/dev/null'

${CUPCAKE_EMULATOR:-} "$bin/cupcake-services" --port 0 --record "$tmp/record.jsonl" >"$tmp/svc.out" 2>&1 &
svc=$!
for _ in $(seq $((200 * ${CUPCAKE_TIME_SCALE:-1}))); do grep -q "listening on" "$tmp/svc.out" && break; sleep 0.05; done
port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$tmp/svc.out")
[ -n "$port" ] || fail "the services did not start"
# only_child_loads: no ad request of the last run went out without the child's tags.
only_child_loads() {
    if grep '^\[DesktopAds\] load' "$tmp/err" | grep -qv 'rating=G underAgeOfConsent=true childDirected=false nonPersonalized=true'; then
        fail "$1: a request went out without the child's tags"
    fi
}

settings 9 '"ads": {"fill": 1}'
play ads_consent_down.play "$tmp/down"
only_child_loads "service down"
settings "$port" '"ads": {"fill": 1}'
play ads_consent_child.play "$tmp/down"
only_child_loads "the child's answer"
grep '"path":"/consent.php"' "$tmp/record.jsonl" | grep -q 'int_age=7' || fail "the child's answer was not reported"

play ads_consent_change.play "$tmp/change"
# After the child's answer no request is an adult's.
sed -n '/int_age: 5/,$p' "$tmp/err" >"$tmp/after"
if grep '^\[DesktopAds\] load' "$tmp/after" | grep -q 'nonPersonalized=false'; then fail "a personalised request after the child's answer"; fi

play ads_consent_child.play "$tmp/child"
settings "$port" '"ads": {"fill": 1, "failEvery": 2}'
play ads_visit.play "$tmp/child"
settings "$port" '"ads": {"fill": 1}'
play ads_back.play "$tmp/child"
play ads_quick_close.play "$tmp/child"
echo "ads_consent: no answer, a new answer, the ad's link, back and a quick close passed; screenshots in $shots"
