#!/usr/bin/env bash
# The consent flow of the real program against the local consent service: a first launch through
# the popups, a second launch that remembers the answers, the settings widget with the policy and
# the parents' popup from the menu, and a launch with the service down.
# Screenshots are kept in $CUPCAKE_SHOT_DIR/consent (BIN_DIR/../e2e-shots/consent when unset).
# Usage: consent_flow.sh BIN_DIR
NAME=consent
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"
shots=$(shots_dir consent)
seed=5
svc=""
on_exit '[ -n "$svc" ] && kill "$svc" 2>/dev/null'
on_exit '[ -n "${KEEP:-}" ] && cp "$tmp/record.jsonl" "$KEEP"'

"$bin/cupcake-services" --port 0 --record "$tmp/record.jsonl" >"$tmp/svc.out" 2>&1 &
svc=$!
for _ in $(seq 200); do grep -q "listening on" "$tmp/svc.out" && break; sleep 0.05; done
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

settings 9
play consent_down.play "$tmp/fresh"
echo "consent: first launch, second launch and service down passed"
