#!/usr/bin/env bash
# The consent flow of the real program against the local consent service: a first launch through
# the popups, a second launch that remembers the answers, the settings widget with the policy and
# the parents' popup from the menu, first launches of a teen and of two adults, and a launch with
# the service down.
# Screenshots are kept in $CUPCAKE_SHOT_DIR/consent (BIN_DIR/../e2e-shots/consent when unset).
# Usage: consent_flow.sh BIN_DIR
NAME=consent
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"
shots=$(shots_dir consent)
seed=5
svc=""
on_exit '[ -n "$svc" ] && kill "$svc" 2>/dev/null'
on_exit '[ -n "${KEEP:-}" ] && cp "$tmp/record.jsonl" "$KEEP"'

${CUPCAKE_EMULATOR:-} "$bin/cupcake-services" --port 0 --record "$tmp/record.jsonl" >"$tmp/svc.out" 2>&1 &
svc=$!
for _ in $(seq $((200 * ${CUPCAKE_TIME_SCALE:-1}))); do grep -q "listening on" "$tmp/svc.out" && break; sleep 0.05; done
port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$tmp/svc.out")
[ -n "$port" ] || fail "the services did not start"
descriptions() { grep -c '"query":"&application_id=' "$tmp/record.jsonl" || true; }

settings "$port"
play consent_first.play "$tmp/data"
[ "$(descriptions)" = 1 ] || fail "expected one description request, saw $(descriptions)"
grep '"path":"/consent.php"' "$tmp/record.jsonl" | grep -v application_id >"$tmp/callbacks" || true
grep -q 'int_age=7' "$tmp/callbacks" || fail "no callback with the age in the record"
grep -q 'int_agree=1' "$tmp/callbacks" || fail "no callback with the agreement in the record"
if grep -q 'int_from_menu' "$tmp/callbacks"; then fail "int_from_menu was reported"; fi

play consent_again.play "$tmp/data"
[ "$(descriptions)" = 1 ] || fail "the second launch asked for a description"

play consent_menu.play "$tmp/data"
grep -q '"path":"/privacy.mobile.html"' "$tmp/record.jsonl" || fail "the policy page was never asked for"

# The other first launches: 13 to 15, and adults with and without personalised ads.
for p in consent_teen consent_adult_yes consent_adult_no; do play "$p.play" "$tmp/$p"; done
grep '"path":"/consent.php"' "$tmp/record.jsonl" | grep -v application_id >"$tmp/callbacks" || true
grep 'int_age=14' "$tmp/callbacks" | grep -q 'int_coppa_eu=1' || fail "no callback of the teen path"
grep 'int_age=35' "$tmp/callbacks" | grep -q 'int_iba=1' || fail "no callback of the adult who allows personalised ads"
grep 'int_age=35' "$tmp/callbacks" | grep -q 'int_iba=0' || fail "no callback of the adult who declines personalised ads"

settings 9
play consent_down.play "$tmp/fresh"
echo "consent: first launches (child, teen, two adults), second launch, menu and service down passed"
