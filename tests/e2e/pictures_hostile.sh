#!/usr/bin/env bash
# The icons of the list as a hostile server sends them (an SVG inside a JPEG, a progressive JPEG of
# hundreds of scans, a PNG inflate bomb, a huge header, a GIF), against a launch whose icons are
# plain: the menu comes within 2 s of the plain launch's, the program ends well, every refusal is
# one log line, and the peak resident size stays under a bound.
# Usage: pictures_hostile.sh BIN_DIR [PEAK_MB]   (150 MB; a sanitizer build needs more)
NAME=pictures_hostile
source "$(dirname "$0")/lib.sh" "$@"
peak_mb="${2:-150}"
key=4f9c2a7e1b3d5c8a6e0f2b4d7a9c1e3f
games=15
seed=5
shots=$(shots_dir pictures)
[ -x /usr/bin/time ] || fail "/usr/bin/time is missing (Debian's time package)"
svc=""
on_exit '[ -n "$svc" ] && kill "$svc"'

# launch MODE: the services on a catalogue of MODE's icons, one launch on a fresh data folder;
# sets menu_ms (from the start to the menu's screenshot), peak_kb and tick.
launch() {
    python3 "$here/picture_catalogue.py" "$tmp/$1" $games "$1" >"$tmp/$1.kinds"
    [ -n "$svc" ] && kill "$svc" && wait "$svc" 2>/dev/null || true
    rm -f "$tmp/svc.out"
    ${CUPCAKE_EMULATOR:-} "$bin/cupcake-services" --port 0 --data "$tmp/$1" --promo-games $games \
        --record "$tmp/$1.jsonl" >"$tmp/svc.out" 2>&1 &
    svc=$!
    for _ in $(seq $((200 * ${CUPCAKE_TIME_SCALE:-1}))); do grep -q "listening on" "$tmp/svc.out" 2>/dev/null && break; sleep 0.05; done
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$tmp/svc.out")
    [ -n "$port" ] || fail "the services did not start"
    settings "$port" "\"gameKey\": \"$key\""
    sed "s#SHOTS/#$shots/#g; s#MODE#$1#g" "$here/pictures_hostile.play" >"$tmp/$1.play"
    rm -f "$shots/$1_menu.png"
    local start
    start=$(date +%s%N)
    set +e
    /usr/bin/time -v -o "$tmp/time" ${CUPCAKE_EMULATOR:-} "$bin/cupcake-shop" --headless --tick-report --seed "$seed" \
        --settings "$tmp/settings.json" --data-dir "$tmp/$1.d" --script "$tmp/$1.play" 2>"$tmp/err"
    code=$?
    set -e
    [ "$code" -eq 0 ] || fail "$1 launch: exit $code"
    cp "$tmp/err" "$tmp/$1.log"
    is_png "$shots/$1_menu.png" || fail "$1 launch: no menu"
    menu_ms=$(( ($(date -r "$shots/$1_menu.png" +%s%N) - start) / 1000000 ))
    peak_kb=$(sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$tmp/time")
    tick=$(sed -n 's/^\[cupcake\] longest tick: //p' "$tmp/err")
    echo "$NAME: $1 icons: menu after $menu_ms ms, peak resident $((peak_kb / 1024)) MB, longest tick $tick"
    [ "$peak_kb" -le $((peak_mb * 1024)) ] || fail "$1 launch: peak resident $((peak_kb / 1024)) MB, over $peak_mb MB"
}

launch small
normal_ms=$menu_ms
grep -q '^\[pictures\]' "$tmp/small.log" && fail "a plain icon refused: $(grep '^\[pictures\]' "$tmp/small.log")"
launch hostile
late=$((menu_ms - normal_ms))
[ "$late" -le $((2000 * ${CUPCAKE_TIME_SCALE:-1})) ] || fail "the menu came $late ms later than with plain icons"

# Each refused picture is one line with its reason: every received copy of a refused kind (the
# banner asks for some icons too) gives one line, and nothing else does.
[ -n "${KEEP:-}" ] && cp -r "$tmp" "$KEEP"
python3 - "$tmp/hostile.kinds" "$tmp/hostile.jsonl" "$tmp/hostile.log" <<'PY' || fail "refusals not as sent"
import json, re, sys
kinds = dict(l.split() for l in open(sys.argv[1]))
reason = {"progressive-500-scans": "scans", "inflate-bomb": "inflates past", "huge-header": "100000 x 100000",
          "gif": "a GIF"}
sent = {}
for line in open(sys.argv[2]):
    m = re.match(r"/images/uploads/icon_(\w+)\.png$", json.loads(line)["path"])
    if m and kinds[m.group(1)] in reason:
        sent[kinds[m.group(1)]] = sent.get(kinds[m.group(1)], 0) + 1
lines = [l.rstrip("\n") for l in open(sys.argv[3]) if l.startswith("[pictures]")]
for l in lines:
    assert l.startswith("[pictures] refused: "), l
    assert any(r in l for r in reason.values()), "unexpected refusal: " + l
for kind, why in reason.items():
    got = sum(why in l for l in lines)
    want = sum(k == kind for k in kinds.values())
    # a transfer started over counts in the record without reaching the decoder
    assert want <= got <= sent.get(kind, 0), "%s: %d lines for %d sent, %d games" % (kind, got, sent.get(kind, 0), want)
    print("  %-22s %d refused, one line each" % (kind, got))
PY
echo "$NAME: the menu $late ms after the plain launch's, every hostile icon refused or read as its own format"
