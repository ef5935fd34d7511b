#!/usr/bin/env bash
# The fault matrix: the real program against the reference services, for every route the app
# calls and every fault of a server, and for the faults of the disk. Each case checks that the
# menu is reached, a level starts, and the saved level and the consent on record are intact
# afterwards. Prints a matrix of the cases tried and held.
#   matrix.sh BIN_DIR [short|full]
# short (CI): held answers end before the HTTP time-out; full: the runs go on past it.
# The simulated ad network is off: its interstitials are not what these cases are about.
set -uo pipefail
bin="$(cd "${1:?usage: matrix.sh BIN_DIR [short|full]}" && pwd)"
mode="${2:-short}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tmp=$(mktemp -d)
# the processes and mounts this script made, one a line, undone at the end
touch "$tmp/pids" "$tmp/mounts"
cleanup() {
    while read -r m; do umount -l "$m" 2>/dev/null; done <"$tmp/mounts"
    while read -r p; do kill "$p" 2>/dev/null; done <"$tmp/pids"
    rm -rf "$tmp"
}
trap cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
jobs=${FAULT_JOBS:-4}
ROUTES=(description callback policy eu)
FAULTS=(down 500 dropped garbage slow huge)
STORAGE=(full-disk read-only locked bad-row corrupt two-instance constraint-damage fifo folder-wal held-lock)
declare -A ROUTE_NAME=([description]="consent.php#description" [callback]="consent.php#callback"
                       [policy]="privacy.mobile.html" [eu]="cookie.privacy.php")
declare -A FAULT_FLAG=([500]="--error" [dropped]="--drop" [garbage]="--garbage" [slow]="--slow" [huge]="--huge")

# services FLAGS... : starts the reference services; prints "PID PORT"
services() {
    local out="$tmp/svc.$BASHPID.$RANDOM"
    ${CUPCAKE_EMULATOR:-} "$bin/cupcake-services" --port 0 --record "$out.jsonl" --slow-ms 40000 "$@" >"$out" 2>&1 &
    local pid=$!
    echo "$pid" >>"$tmp/pids"
    for _ in $(seq 200); do grep -q "listening on" "$out" 2>/dev/null && break; sleep 0.05; done
    echo "$pid $(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$out")"
}
settings() { printf '{"consentBaseUrl": "http://127.0.0.1:%s/", "promotionBaseUrl": "http://127.0.0.1:%s/", "ads": {"supported": false}}\n' "$1" "$1" >"$2"; }
db() { echo "$1/app/stores.sqlite"; }
# The record the checks compare: the saved level and every consent value on record.
record() {
    sqlite3 -cmd ".timeout 5000" "$(db "$1")" "SELECT 'level', value FROM entries WHERE store='FrostLane' AND key='gameLevel';
        SELECT name, kind, quote(value) FROM map_items WHERE store='kelEU' AND key='level' ORDER BY name;" 2>&1
}
app() {  # app DATA SETTINGS SCRIPT LOG
    timeout 150 ${CUPCAKE_EMULATOR:-} "$bin/cupcake-shop" --headless --seed 7 --settings "$2" --data-dir "$1" --script "$3" >"$4" 2>&1
}

# Two starting points: a device with the consent on record and level 4 saved, and a fresh one
# with only level 4 saved.
prepare() {
    read -r pid port < <(services)
    settings "$port" "$tmp/ok.json"
    sed 's#SHOTS/#'"$tmp"'/#g' "$here/../e2e/consent_first.play" >"$tmp/first.play"
    app "$tmp/recorded" "$tmp/ok.json" "$tmp/first.play" "$tmp/prepare.log" || { cat "$tmp/prepare.log"; exit 1; }
    stop "$pid"
    sqlite3 "$(db "$tmp/recorded")" "INSERT OR REPLACE INTO entries VALUES('FrostLane', 'gameLevel', 3, 4)"
    settings 9 "$tmp/down.json"
    timeout 60 ${CUPCAKE_EMULATOR:-} "$bin/cupcake-shop" --headless --frames 1 --settings "$tmp/down.json" --data-dir "$tmp/fresh" >/dev/null 2>&1
    sqlite3 "$(db "$tmp/fresh")" "INSERT OR REPLACE INTO entries VALUES('FrostLane', 'gameLevel', 3, 4)"
    # read once: the cases copy the starting points side by side and must not race a reader
    record "$tmp/recorded" >"$tmp/recorded.record"
    record "$tmp/fresh" >"$tmp/fresh.record"
    grep -q "int_age|3|7" "$tmp/recorded.record" || { echo "faults: no consent on record to start from"; exit 1; }
}

held() { mkdir -p "$(dirname "$tmp/results/$1")"; echo "held" >"$tmp/results/$1"; }
failed() { mkdir -p "$(dirname "$tmp/results/$1")"; echo "FAILED: $2" >"$tmp/results/$1"; cp "$3" "$tmp/results/$1.log" 2>/dev/null; }
skipped() { mkdir -p "$(dirname "$tmp/results/$1")"; echo "skipped: $2" >"$tmp/results/$1"; }
stop() { kill "$1" 2>/dev/null; for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.05; done; }

# A route and a fault of the services.
route_case() {
    local route="$1" fault="$2" name="$1/$2" dir="$tmp/cases/$1-$2" script="$here/start_level.play" from=recorded
    mkdir -p "$dir"
    case "$route" in
        description) from=fresh ;;
        callback) from=fresh; script="$here/consent_then_level.play" ;;
    esac
    # with the whole service down there is no description, so no popup and no callback
    [ "$fault" = down ] && [ "$route" = callback ] && script="$here/start_level.play"
    cp -a "$tmp/$from" "$dir/data"
    if [ "$mode" = full ] && [ "$fault" = slow ]; then
        # on past the client's 30-second time-out
        { cat "$script"; echo "wait 1100"; echo "expect root.clockRunning == true"; } >"$dir/script.play"
        script="$dir/script.play"
    fi
    local pid="" port=9
    if [ "$fault" != down ]; then read -r pid port < <(services "${FAULT_FLAG[$fault]}" "${ROUTE_NAME[$route]}"); fi
    settings "$port" "$dir/settings.json"
    local before; before=$(cat "$tmp/$from.record")
    app "$dir/data" "$dir/settings.json" "$script" "$dir/log"
    local rc=$?
    [ -n "$pid" ] && stop "$pid"
    local after; after=$(record "$dir/data")
    if [ $rc -ne 0 ]; then failed "$name" "exit $rc" "$dir/log"; return; fi
    if [ "$route" = callback ] && [ "$fault" != down ]; then
        # the answers of this run are on record though their report failed
        grep -q "^int_age|3|7$" <<<"$after" && grep -q "^int_coppa|3|1$" <<<"$after" && grep -q "^level|4$" <<<"$after" ||
            { failed "$name" "consent or level not on record: $after" "$dir/log"; return; }
    elif [ "$from" = fresh ]; then
        # nothing was on record but the level; the defaults of a failed description may be now
        [ "$(head -1 <<<"$before")" = "$(head -1 <<<"$after")" ] ||
            { failed "$name" "level changed: $before -> $after" "$dir/log"; return; }
    elif [ "$before" != "$after" ]; then
        failed "$name" "record changed: $before -> $after" "$dir/log"; return
    fi
    held "$name"
}

# A fault of the disk, with the services well.
storage_case() {
    local fault="$1" name="storage/$1" dir="$tmp/cases/storage-$1" data
    mkdir -p "$dir"
    data="$dir/data"
    local before; before=$(cat "$tmp/recorded.record")
    local pid port; read -r pid port < <(services)
    settings "$port" "$dir/settings.json"
    local undo="" locker="" script="$here/start_level.play" first=""
    # the saved level must be what the session plays
    { cat "$here/start_level.play"; echo "expect root.gameLevel == 4"; } >"$dir/level4.play"
    case "$fault" in
        full-disk)
            mkdir -p "$dir/mnt"
            if ! mount -t tmpfs -o size=3m tmpfs "$dir/mnt" 2>/dev/null; then
                skipped "$name" "cannot mount a small tmpfs here"; stop "$pid"; return
            fi
            echo "$dir/mnt" >>"$tmp/mounts"; undo="umount -l $dir/mnt"
            data="$dir/mnt/data"; cp -a "$tmp/recorded" "$data"
            dd if=/dev/zero of="$dir/mnt/filler" bs=4k 2>/dev/null; sync ;;
        read-only)
            cp -a "$tmp/recorded" "$data"
            if [ "$(id -u)" = 0 ]; then
                if mount --bind "$data" "$data" 2>/dev/null && mount -o remount,ro,bind "$data" 2>/dev/null; then
                    echo "$data" >>"$tmp/mounts"; undo="umount -l $data"
                else
                    skipped "$name" "cannot make a read-only folder as root here"; stop "$pid"; return
                fi
            else
                chmod -R a-w "$data"; undo="chmod -R u+w $data"
            fi ;;
        locked)
            cp -a "$tmp/recorded" "$data"
            python3 "$here/locker.py" "$(db "$data")" 10 "$dir/locked" &
            locker=$!
            echo "$locker" >>"$tmp/pids"
            for _ in $(seq 100); do [ -f "$dir/locked" ] && break; sleep 0.05; done ;;
        bad-row)
            cp -a "$tmp/recorded" "$data"
            sqlite3 "$(db "$data")" "INSERT INTO entries VALUES('FrostLane', 'odd', 42, 'x');
                INSERT INTO map_items VALUES('kelEU', 'orphan', 'int_x', 3, 1);
                INSERT INTO entries VALUES('kelEU', 'short', 2, x'01');" ;;
        corrupt)
            cp -a "$tmp/recorded" "$data"
            rm -f "$(db "$data")-wal" "$(db "$data")-shm"
            printf 'Z%.0s' $(seq 20000) | dd of="$(db "$data")" bs=1 seek=100 conv=notrunc 2>/dev/null
            cp "$(db "$data")" "$dir/corrupt.copy" ;;
        two-instance)
            # a first instance sits on the menu of the same folder while the second one starts
            cp -a "$tmp/recorded" "$data"
            printf 'wait 1000000\n' >"$dir/idle.play"
            timeout 150 ${CUPCAKE_EMULATOR:-} "$bin/cupcake-shop" --headless --seed 7 --settings "$dir/settings.json" --data-dir "$data" \
                --script "$dir/idle.play" >"$dir/first.log" 2>&1 &
            first=$!
            echo "$first" >>"$tmp/pids"
            for _ in $(seq 600); do grep -q "random seed" "$dir/first.log" && break; sleep 0.05; done ;;
        constraint-damage)
            # rows out of key order: the quick check passes, lookups miss the consent, writes break the key
            cp -a "$tmp/recorded" "$data"
            sqlite3 "$(db "$data")" "PRAGMA writable_schema=ON; UPDATE sqlite_schema SET sql = replace(sql,
                'PRIMARY KEY(store, key, name)', 'PRIMARY KEY(store, key, name DESC)') WHERE name = 'map_items';"
            script="$dir/level4.play" ;;
        fifo)
            # nothing to read in a named pipe: the popups ask again
            cp -a "$tmp/recorded" "$data"
            rm -f "$(db "$data")" "$(db "$data")-wal" "$(db "$data")-shm"
            mkfifo "$(db "$data")"
            script="$here/consent_then_level.play" ;;
        folder-wal)
            cp -a "$tmp/recorded" "$data"
            [ -e "$(db "$data")-wal" ] || mkdir "$(db "$data")-wal"
            script="$dir/level4.play" ;;
        held-lock)
            # held for longer than the whole run may take: a run that waited for it would outlast it
            cp -a "$tmp/recorded" "$data"
            python3 "$here/locker.py" "$(db "$data")" 120 "$dir/locked" &
            locker=$!
            echo "$locker" >>"$tmp/pids"
            for _ in $(seq 100); do [ -f "$dir/locked" ] && break; sleep 0.05; done ;;
    esac
    # a corrupt file has lost the answers: the popups ask again
    [ "$fault" = corrupt ] && script="$here/consent_then_level.play"
    app "$data" "$dir/settings.json" "$script" "$dir/log"
    local rc=$?
    stop "$pid"
    if [ "$fault" = held-lock ]; then
        kill -0 "$locker" 2>/dev/null && echo "lock still held when the run ended" >>"$dir/log"
        kill "$locker" 2>/dev/null
    fi
    if [ -n "$first" ]; then
        kill -0 "$first" 2>/dev/null && echo "first instance still running" >>"$dir/log"
        stop "$first"; wait "$first" 2>/dev/null
    fi
    [ -n "$locker" ] && wait "$locker" 2>/dev/null
    [ "$fault" = full-disk ] && rm -f "$dir/mnt/filler"
    storage_check "$fault" "$name" "$dir" "$data" "$rc" "$before"
    [ -n "$undo" ] && $undo
}

storage_check() {
    local fault="$1" name="$2" dir="$3" data="$4" rc="$5" before="$6"
    if [ "$fault" = two-instance ]; then
        # told in one line, exit 2, and the first one's folder untouched
        [ "$rc" -eq 2 ] || { failed "$name" "the second instance exited $rc, not 2" "$dir/log"; return; }
        grep -q "is in use by another instance of the game" "$dir/log" || { failed "$name" "no line says why" "$dir/log"; return; }
        grep -q "first instance still running" "$dir/log" || { failed "$name" "the first instance did not keep running" "$dir/log"; return; }
        local after; after=$(record "$data")
        [ "$before" = "$after" ] || { failed "$name" "record changed: $before -> $after" "$dir/log"; return; }
        held "$name"; return
    fi
    if [ "$rc" -ne 0 ]; then failed "$name" "exit $rc" "$dir/log"; return; fi
    case "$fault" in
        held-lock)
            grep -q "lock still held when the run ended" "$dir/log" || { failed "$name" "the run waited for the lock" "$dir/log"; return; } ;;
        constraint-damage)
            grep -q "rows read back from the damaged file" "$dir/log" || { failed "$name" "the damage was not seen" "$dir/log"; return; }
            grep -q "constraint failed" "$dir/log" && { failed "$name" "a flush failed on the key" "$dir/log"; return; }
            [ "$(sqlite3 "$(db "$data")" "PRAGMA integrity_check")" = ok ] || { failed "$name" "the fresh file is damaged" "$dir/log"; return; }
            local after; after=$(record "$data")
            [ "$before" = "$after" ] || { failed "$name" "record changed: $before -> $after" "$dir/log"; return; }
            held "$name"; return ;;
        fifo)
            grep -q "is a named pipe, not a regular file; renamed to" "$dir/log" || { failed "$name" "no line about the pipe" "$dir/log"; return; }
            grep -q "^int_age|3|7$" <<<"$(record "$data")" || { failed "$name" "the answers are not on record" "$dir/log"; return; }
            held "$name"; return ;;
        folder-wal)
            grep -q "is a folder, not a regular file; renamed to" "$dir/log" || { failed "$name" "no line about the folder" "$dir/log"; return; } ;;
    esac
    if [ "$fault" = corrupt ]; then
        # a corrupt file cannot give its values back; it must be kept, byte for byte, beside a fresh one
        local aside; aside=$(ls "$data/app/"stores.sqlite.unreadable-* 2>/dev/null | grep -v -- '-wal$\|-shm$' | head -1)
        [ -n "$aside" ] && cmp -s "$aside" "$dir/corrupt.copy" || { failed "$name" "the corrupt file was not kept aside" "$dir/log"; return; }
    else
        # read from a copy: a read-only folder cannot take the lock files of a reader
        rm -rf "$dir/check"; cp -a "$data" "$dir/check"
        local after; after=$(record "$dir/check")
        [ "$before" = "$after" ] || { failed "$name" "record changed: $before -> $after" "$dir/log"; return; }
        grep -q "moved aside" "$dir/log" && { failed "$name" "a healthy file was moved aside" "$dir/log"; return; }
    fi
    held "$name"
}

mkdir -p "$tmp/results" "$tmp/cases"
start=$(date +%s)
prepare
cases=()
for r in "${ROUTES[@]}"; do for f in "${FAULTS[@]}"; do cases+=("route_case $r $f"); done; done
for f in "${STORAGE[@]}"; do cases+=("storage_case $f"); done
running=0
for c in "${cases[@]}"; do
    $c &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
done
wait

tried=0; ok=0; status=0
cell() {
    local f="$tmp/results/$1"
    tried=$((tried + 1))
    if [ ! -f "$f" ]; then printf '%-9s' "lost"; status=1; return; fi
    case "$(cat "$f")" in
        held) ok=$((ok + 1)); printf '%-9s' "held" ;;
        skipped*) tried=$((tried - 1)); printf '%-9s' "skipped" ;;
        *) printf '%-9s' "FAILED"; status=1 ;;
    esac
}
echo "faults: $mode matrix ($(( $(date +%s) - start )) s)"
printf '%-13s' "route"; for f in "${FAULTS[@]}"; do printf '%-9s' "$f"; done; echo
for r in "${ROUTES[@]}"; do printf '%-13s' "$r"; for f in "${FAULTS[@]}"; do cell "$r/$f"; done; echo; done
printf '%-13s' "storage"; for f in "${STORAGE[@]}"; do printf '%-18s' "$f"; done; echo
printf '%-13s' ""; for f in "${STORAGE[@]}"; do cell "storage/$f"; printf '%9s' ''; done; echo
for f in $(cd "$tmp/results" && find . -type f ! -name '*.log' | sort); do
    r=$(cat "$tmp/results/$f")
    case "$r" in held) ;; skipped*) echo "  ${f#./}: $r" ;; *) echo "  ${f#./}: $r"; sed 's/^/    | /' "$tmp/results/$f.log" 2>/dev/null | tail -15 ;; esac
done
echo "faults: tried $tried, held $ok"
grep -c '"route":"cookie.privacy.php"' "$tmp"/svc.*.jsonl 2>/dev/null | awk -F: '{s+=$2} END {if (s == 0) print "faults: note: the app asked for the EU notice in no case (it is not called today)"}'
exit $status
