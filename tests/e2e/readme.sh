#!/usr/bin/env bash
# Every example command of README.md runs as written: the headless `scripts/play` lines (with the
# programs of this build, in a folder of its own so nothing lands in the checkout) and the
# consent checker's lines, each with the exit status README gives it.
# Usage: readme.sh BIN_DIR
NAME=readme
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"
top=$(cd "$here/../.." && pwd)
work="$tmp/work"
mkdir -p "$work"
for d in scripts tests tools docs assets; do ln -s "$top/$d" "$work/$d"; done
mkdir -p "$work/build"
ln -s "$bin" "$work/build/bin"

# The reference services stand in for the consent service README's --url line names.
: >"$tmp/svc.out"
${CUPCAKE_EMULATOR:-} "$bin/cupcake-services" --port 0 --record /dev/null >"$tmp/svc.out" 2>&1 &
svc=$!
on_exit "kill $svc"
port=""
for _ in $(seq 200); do
    port=$(sed -n 's/^\[services\] listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p;T;q' "$tmp/svc.out")
    [ -n "$port" ] && break
    sleep 0.05
done
[ -n "$port" ] || fail "the reference services did not start"

# The commands inside README's code blocks, without a leading "$ " and a trailing comment.
mapfile -t cmds < <(awk '/^```/{inside=!inside; next} inside' "$top/README.md" |
    sed -e 's/^\$ //' -e 's/[[:space:]]\{2,\}#.*$//' |
    grep -E '^(scripts/play --headless|build/bin/consent-check)( |$)')
[ "${#cmds[@]}" -ge 5 ] || fail "found only ${#cmds[@]} example commands in README.md"

n=0
for c in "${cmds[@]}"; do
    want=0
    case "$c" in *broken.txt*) want=1 ;; esac
    run=${c//https:\/\/consent.example\//http://127.0.0.1:$port/}
    run=${run//\/tmp\//$tmp/}
    # In a cross build the checker runs through the emulator, as every program of the build does.
    [[ $run == build/bin/* && -n "${CUPCAKE_EMULATOR:-}" ]] && run="$CUPCAKE_EMULATOR $run"
    set +e
    (cd "$work" && HOME="$tmp/home" XDG_DATA_HOME= PLAY_BIN_DIR="$bin" bash -c "$run") >"$tmp/out" 2>"$tmp/err"
    got=$?
    set -e
    [ "$got" -eq "$want" ] || { cat "$tmp/out" >&2; fail "README's \`$c\` exited $got, not $want"; }
    case "$c" in *broken.txt*) cp "$tmp/out" "$tmp/broken.out" ;; esac
    n=$((n + 1))
done
# The findings README shows for the broken description are the ones the checker prints.
shown=$(awk '/^\$ build\/bin\/consent-check docs\/examples\/broken.txt/{f=1; next} f && /^```/{exit} f' "$top/README.md" |
    grep -E '^docs/examples/broken.txt:[0-9]+:[0-9]+: error:' || true)
[ -n "$shown" ] || fail "README shows no finding for docs/examples/broken.txt"
[ -f "$tmp/broken.out" ] || fail "README runs no check of docs/examples/broken.txt"
while IFS= read -r line; do
    grep -qxF -- "$line" "$tmp/broken.out" || fail "README shows a finding the checker does not print: $line"
done <<<"$shown"
[ -z "$(ls -A "$top" | grep -x SHOTS || true)" ] || fail "a README example left SHOTS/ in the checkout"
echo "readme: $n example commands ran as README shows them"
