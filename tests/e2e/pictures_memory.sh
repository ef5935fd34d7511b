#!/usr/bin/env bash
# Forty games whose icons are 4096 x 2048 pictures: the download launch and the next launch from the
# cache each stay under a peak resident size, and no tick of the loop takes longer than a bound.
# Usage: pictures_memory.sh BIN_DIR [PEAK_MB] [TICK_MS] [MIN_CACHED]   (150 MB, 50 ms and every icon;
# a sanitizer build needs a higher peak, and on a loaded machine its slower decoding may not bring
# every icon in within the launch, so it asks for fewer). Each launch prints its figures.
NAME=pictures_memory
source "$(dirname "$0")/lib.sh" "$@"
# An emulator's own memory counts in the peak of what it runs.
peak_mb="${2:-$([ -n "${CUPCAKE_EMULATOR:-}" ] && echo 400 || echo 150)}"
tick_ms=$(( ${3:-50} * ${CUPCAKE_TIME_SCALE:-1} ))
key=4f9c2a7e1b3d5c8a6e0f2b4d7a9c1e3f
games=40
# Under an emulator decoding is many times slower: the launch may bring in only some icons.
min_cached="${4:-$([ -n "${CUPCAKE_EMULATOR:-}" ] && echo 1 || echo $games)}"
seed=5
shots=$(shots_dir pictures)
[ -x /usr/bin/time ] || fail "/usr/bin/time is missing (Debian's time package)"

python3 "$here/picture_catalogue.py" "$tmp/data" $games big >/dev/null
svc=""
on_exit '[ -n "$svc" ] && kill "$svc"'
${CUPCAKE_EMULATOR:-} "$bin/cupcake-services" --port 0 --data "$tmp/data" --promo-games $games --record "$tmp/record.jsonl" \
    >"$tmp/svc.out" 2>&1 &
svc=$!
for _ in $(seq $((200 * ${CUPCAKE_TIME_SCALE:-1}))); do grep -q "listening on" "$tmp/svc.out" 2>/dev/null && break; sleep 0.05; done
port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$tmp/svc.out")
[ -n "$port" ] || fail "the services did not start"
settings "$port" "\"gameKey\": \"$key\""

# launch SCRIPT WHAT: one measured run on the data folder $tmp/d.
launch() {
    sed "s#SHOTS/#$shots/#g" "$here/$1" >"$tmp/$1"
    set +e
    /usr/bin/time -v -o "$tmp/time" ${CUPCAKE_EMULATOR:-} "$bin/cupcake-shop" --headless --tick-report --seed "$seed" \
        --settings "$tmp/settings.json" --data-dir "$tmp/d" --script "$tmp/$1" 2>"$tmp/err"
    code=$?
    set -e
    [ "$code" -eq 0 ] || fail "$1 failed"
    local kb ms
    kb=$(sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$tmp/time")
    ms=$(sed -n 's/^\[cupcake\] longest tick: \([0-9.]*\) ms.*/\1/p' "$tmp/err")
    [ -n "$kb" ] && [ -n "$ms" ] || fail "$2: no figures"
    echo "$NAME: $2: peak resident $((kb / 1024)) MB, $(sed -n 's/^\[cupcake\] longest tick: //p' "$tmp/err")"
    [ "$kb" -le $((peak_mb * 1024)) ] || fail "$2: peak resident $((kb / 1024)) MB, over $peak_mb MB"
    awk -v m="$ms" -v l="$tick_ms" 'BEGIN { exit !(m <= l) }' || fail "$2: a tick of $ms ms, over $tick_ms ms"
    cp "$tmp/err" "$tmp/$1.log"
}

launch pictures_download.play "download launch"
cache="$tmp/d/documents/kelvantormoreApps"
n=$(find "$cache" -name ico.ibm | wc -l)
echo "pictures_memory: $n icons of $games in the cache after the download launch"
[ "$n" -ge "$min_cached" ] || fail "$n icons in the cache for $games games"
[ "$n" -le $games ] || fail "$n icons in the cache for $games games"
# What is kept is the drawn size, not the download.
big=$(find "$cache" -name ico.ibm -size +1M | wc -l)
[ "$big" = 0 ] || fail "$big cached icons of more than 1 MB"

: >"$tmp/record.jsonl"
launch pictures_cached.play "launch from the cache"
# The rows' icons come from the cache; only the banner's three thumbs (and the icons the first
# launch did not bring in) are asked for again.
got=$(grep -o '"path":"/images/uploads/icon_game[0-9]*' "$tmp/record.jsonl" | sort -u | wc -l)
[ "$got" -le $((3 + games - n)) ] || fail "the launch from the cache downloaded $got icons"
grep -q '^\[pictures\]' "$tmp/pictures_cached.play.log" && fail "a picture refused: $(grep '^\[pictures\]' "$tmp/pictures_cached.play.log")"
echo "$NAME: both launches within $peak_mb MB and $tick_ms ms a tick"
