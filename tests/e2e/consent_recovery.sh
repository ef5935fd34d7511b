#!/usr/bin/env bash
# Consent descriptions that break or loop, in the real program: a flow that breaks after a
# five-year-old typed the age ends without an answer, with the child's values, and the family is
# asked again at the next launch; two popups that go to each other on every tick are ended within
# a second.
# Screenshots are kept in $CUPCAKE_SHOT_DIR/consent_recovery (BIN_DIR/../e2e-shots/consent_recovery when unset).
# Usage: consent_recovery.sh BIN_DIR
NAME=consent_recovery
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"
shots=$(shots_dir consent_recovery)
seed=5
svc=""
on_exit '[ -n "$svc" ] && kill "$svc" 2>/dev/null'
services="$here/../../tools/services"

# serve DESCRIPTION: the reference services with that description, on a free port, into $port.
serve() {
    if [ -n "$svc" ]; then kill "$svc" 2>/dev/null || true; wait "$svc" 2>/dev/null || true; fi
    rm -rf "$tmp/svc" && mkdir -p "$tmp/svc"
    for f in privacy.mobile.html games.json images; do ln -s "$services/$f" "$tmp/svc/$f"; done
    printf '%s' "$1" >"$tmp/svc/consent_flow.txt"
    : >"$tmp/record.jsonl"
    ${CUPCAKE_EMULATOR:-} "$bin/cupcake-services" --port 0 --record "$tmp/record.jsonl" --data "$tmp/svc" >"$tmp/svc.out" 2>&1 &
    svc=$!
    for _ in $(seq $((200 * ${CUPCAKE_TIME_SCALE:-1}))); do grep -q "listening on" "$tmp/svc.out" && break; sleep 0.05; done
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$tmp/svc.out")
    [ -n "$port" ] || fail "the services did not start"
    settings "$port" '"ads": {"supported": false}'
}
# run NAME DATA_DIR: the play script in $tmp/NAME.play, headless.
run() {
    sed "s#SHOTS/#$shots/#g" "$tmp/$1.play" >"$tmp/$1.run"
    ${CUPCAKE_EMULATOR:-} "$bin/cupcake-shop" --headless --seed "$seed" --settings "$tmp/settings.json" --data-dir "$2" \
        --script "$tmp/$1.run" 2>"$tmp/err" || fail "$1 failed"
}
descriptions() { grep -c '"query":"&application_id=' "$tmp/record.jsonl" || true; }

# --- a break after the age: the head and the button write an adult's values first
serve "onStart:' int_iba=1; int_coppa=0; int_coppa_eu=0; str_content_rating=str_MA;', popup_group:{ p_age:{ txt_q:{ text:'How old are you?', y:'-200' }, btn_five:{ text:'5', onPress:' int_age=5; int_agree=1; int_iba=1; int_coppa=0; goto=p_thanks;' } } }"
p=root.ctrlEU_mc.curPopUp
cat >"$tmp/break.play" <<PLAY
wait-until $p.btn_five.visible == true 300
screenshot SHOTS/break_age.png
tap $p.btn_five
wait 3
expect $p.numChildren == 0
expect-log the flow cannot go on (no popup p_thanks)
expect-log  +++[CONSENT_ACQUIRE]:!!!!
expect-log int_age: 5
expect-log int_coppa: 1
expect-log int_coppa_eu: 1
expect-log int_iba: 0
expect-log str_content_rating: G
expect-log int_agree: null
wait-until root.currentFrame == 2 600
PLAY
run break "$tmp/data"
grep '"path":"/consent.php"' "$tmp/record.jsonl" | grep -v application_id >"$tmp/callbacks" || true
grep -q 'int_age=5' "$tmp/callbacks" || fail "the recovery's values were not reported"
if grep -Eq 'int_iba=1|int_coppa=0|int_agree=1' "$tmp/callbacks"; then fail "an adult's value was reported for the child"; fi

# the next launch asks the family again
cat >"$tmp/again.play" <<PLAY
wait-until $p.btn_five.visible == true 300
screenshot SHOTS/break_asked_again.png
PLAY
run again "$tmp/data"
[ "$(descriptions)" = 2 ] || fail "the next launch did not ask for the description again ($(descriptions) requests)"

# --- two popups that go to each other on every tick
serve "popup_group:{ pa:{ ctrl_t:{ onEf:' goto=pb;' }, txt_a:{ text:'A', textSize:'200' } }, pb:{ ctrl_t:{ onEf:' goto=pa;' }, txt_b:{ text:'B', textSize:'200' } } }"
cat >"$tmp/pingpong.play" <<PLAY
wait-until $p.numChildren == 2 300
wait-until $p.numChildren == 0 30
expect-log popups switch more than 3 times a second without a touch
wait-until root.currentFrame == 2 600
screenshot SHOTS/pingpong_menu.png
PLAY
run pingpong "$tmp/data2"
is_png "$shots/pingpong_menu.png" || fail "no screenshot after the ping-pong"
echo "consent_recovery: a break after the age keeps the child's values and asks again; a ping-pong ends within a second"
