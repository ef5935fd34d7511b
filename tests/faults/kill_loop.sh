#!/usr/bin/env bash
# Kills the real program with SIGKILL at random moments during the consent popups and during
# play, RUNS times, and checks after each kill that the store file is whole, never moved aside,
# and holds the saved level and the consent on record (a consent being written is either all
# there or not at all), and that a restart reads it back unchanged.
#   kill_loop.sh BIN_DIR RUNS [JOBS]
set -uo pipefail
bin="$(cd "${1:?usage: kill_loop.sh BIN_DIR RUNS [JOBS]}" && pwd)"
runs="${2:?runs}"
jobs="${3:-8}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tmp=$(mktemp -d)
touch "$tmp/pids"
trap 'while read -r p; do kill "$p" 2>/dev/null; done <"$tmp/pids"; rm -rf "$tmp"' EXIT
unset DISPLAY WAYLAND_DISPLAY
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

${CUPCAKE_EMULATOR:-} "$bin/cupcake-services" --port 0 --record /dev/null >"$tmp/svc.out" 2>&1 &
echo $! >>"$tmp/pids"
for _ in $(seq 200); do grep -q "listening on" "$tmp/svc.out" && break; sleep 0.05; done
port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$tmp/svc.out")
[ -n "$port" ] || { echo "kill loop: the services did not start"; exit 1; }
printf '{"consentBaseUrl": "http://127.0.0.1:%s/", "promotionBaseUrl": "http://127.0.0.1:%s/", "ads": {"supported": false}}\n' "$port" "$port" >"$tmp/s.json"
db() { echo "$1/app/stores.sqlite"; }
level() { sqlite3 "$(db "$1")" "SELECT value FROM entries WHERE store='FrostLane' AND key='gameLevel'" 2>&1; }
consent() { sqlite3 "$(db "$1")" "SELECT name||'='||quote(value) FROM map_items WHERE store='kelEU' AND key='level' ORDER BY name" 2>&1 | tr '\n' ' '; }
CHILD="int_age=7 int_agree=1 int_btn_consent=X'000000000000F03F' int_callback=0 int_coppa=1 int_coppa_eu=1 int_from_menu=0 int_iba=0 int_parental_check=0 str_content_rating='G' "
# the same answers while their report to the service is still on its way
PENDING="${CHILD/int_callback=0/int_callback=1}"

# The starting points: a fresh device with level 4 saved, the same with the child's consent on record.
timeout 60 ${CUPCAKE_EMULATOR:-} "$bin/cupcake-shop" --headless --frames 1 --settings "$tmp/s.json" --data-dir "$tmp/fresh" >/dev/null 2>&1
sqlite3 "$(db "$tmp/fresh")" "INSERT OR REPLACE INTO entries VALUES('FrostLane', 'gameLevel', 3, 4)"
cp -a "$tmp/fresh" "$tmp/recorded"
timeout 60 ${CUPCAKE_EMULATOR:-} "$bin/cupcake-shop" --headless --seed 7 --settings "$tmp/s.json" --data-dir "$tmp/recorded" \
    --script "$here/consent_then_level.play" >"$tmp/prep.log" 2>&1 || { tail "$tmp/prep.log"; exit 1; }
[ "$(consent "$tmp/recorded")" = "$CHILD" ] || { echo "kill loop: unexpected consent record: $(consent "$tmp/recorded")"; exit 1; }

# One worker: its share of the runs, one line of figures per run into its file.
worker() {
    local w="$1" n="$2" out="$tmp/figures.$1"
    RANDOM=$((w * 7919 + 17))
    for i in $(seq "$n"); do
        local d="$tmp/w$w" scenario
        rm -rf "$d"
        # consent popups on a fresh device, or play on one with the consent on record
        if (( i % 2 )); then scenario=consent; cp -a "$tmp/fresh" "$d"; else scenario=play; cp -a "$tmp/recorded" "$d"; fi
        local script="$here/consent_then_level.play"
        [ $scenario = play ] && script="$here/start_level.play"
        # a moment within the run: the popups and their answers come in the first second or so
        local ms=$((20 + RANDOM % 700))
        local delay; delay=$(printf '%d.%03d' $((ms / 1000)) $((ms % 1000)))
        ${CUPCAKE_EMULATOR:-} "$bin/cupcake-shop" --headless --seed $((RANDOM)) --settings "$tmp/s.json" --data-dir "$d" --script "$script" \
            >"$d.log" 2>&1 &
        local pid=$!
        sleep "$delay"
        local killed=0
        kill -9 "$pid" 2>/dev/null && killed=1
        wait "$pid" 2>/dev/null
        local acquired=0; grep -q "+++\[CONSENT_ACQUIRE\]" "$d.log" && acquired=1
        local problem="" lv c integrity
        integrity=$(sqlite3 "$(db "$d")" "PRAGMA integrity_check" 2>&1)
        [ "$integrity" = ok ] || problem="integrity: $integrity"
        ls "$d/app" | grep -q unreadable && problem="$problem moved aside"
        lv=$(level "$d"); c=$(consent "$d")
        [ "$lv" = 4 ] || problem="$problem level $lv"
        if [ $scenario = play ]; then
            [ "$c" = "$CHILD" ] || problem="$problem consent changed: $c"
        else
            # written whole or not at all; and on record once the game was told it is
            local whole=0; [ "$c" = "$CHILD" ] || [ "$c" = "$PENDING" ] && whole=1
            if [ -n "$c" ] && [ $whole = 0 ] && ! grep -q "int_age=NULL" <<<"$c"; then problem="$problem torn consent: $c"; fi
            [ $acquired = 1 ] && [ $whole = 0 ] && problem="$problem consent acquired but not on record: $c"
        fi
        # a restart reads the same back and finds nothing to complain about
        local before="$lv|$c"
        timeout 60 ${CUPCAKE_EMULATOR:-} "$bin/cupcake-shop" --headless --frames 1 --settings "$tmp/s.json" --data-dir "$d" >"$d.restart" 2>&1 ||
            problem="$problem restart failed"
        grep -q "moved aside\|skipped a bad row\|cannot be opened" "$d.restart" && problem="$problem restart complained"
        local recorded=0; [ "$c" = "$CHILD" ] || [ "$c" = "$PENDING" ] && recorded=1
        [ "$(level "$d")|$(consent "$d")" = "$before" ] || [ $scenario = consent ] || problem="$problem restart changed the record"
        echo "$scenario $killed $acquired $recorded ${problem:+FAIL}${problem:-ok} $problem" >>"$out"
    done
}

start=$(date +%s)
per=$(( (runs + jobs - 1) / jobs ))
workers=()
for w in $(seq "$jobs"); do worker "$w" "$per" & workers+=($!); done
wait "${workers[@]}"
cat "$tmp"/figures.* >"$tmp/all"
total=$(wc -l <"$tmp/all")
kills=$(awk '$2 == 1' "$tmp/all" | wc -l)
consentRuns=$(awk '$1 == "consent"' "$tmp/all" | wc -l)
acquired=$(awk '$1 == "consent" && $3 == 1' "$tmp/all" | wc -l)
recorded=$(awk '$1 == "consent" && $4 == 1' "$tmp/all" | wc -l)
fails=$(grep -c " FAIL" "$tmp/all")
echo "kill loop: $total runs in $(( $(date +%s) - start )) s ($jobs at a time): $kills killed while running;"
echo "kill loop: $consentRuns during consent ($acquired had the answers acquired, $recorded with them on record after the kill), $((total - consentRuns)) during play"
echo "kill loop: lost or damaged: $fails"
grep " FAIL" "$tmp/all" | head -20
[ "$fails" -eq 0 ]
