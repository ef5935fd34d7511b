# The common start of the end-to-end scripts, sourced with the script's arguments after setting
# NAME (the name its messages carry):  NAME=game; source "$(dirname "$0")/lib.sh" "$@"
# It gives: bin (the first argument), here (the scripts' folder), tmp (a temporary folder removed
# at exit; add cleanups with on_exit), fail, is_png, settings, shots_dir and play.
set -euo pipefail
bin="${1:?usage: $NAME.sh BIN_DIR}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tmp=$(mktemp -d)
_at_exit=()
on_exit() { _at_exit+=("$1"); }
_cleanup() {
    local c
    for c in "${_at_exit[@]}"; do eval "$c" || true; done
    rm -rf "$tmp"
}
trap _cleanup EXIT
# fail MESSAGE: stops the script, showing the program's last error output.
fail() { echo "$NAME: $*" >&2; [ -f "$tmp/err" ] && sed 's/^/  | /' "$tmp/err" >&2; exit 1; }
is_png() { [ -f "$1" ] && [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ]; }

# No display, and no traffic beyond loopback.
unset DISPLAY WAYLAND_DISPLAY
# settings PORT [MEMBERS]: both services on that loopback port (9 is closed), and any further JSON
# members ('"ads": {...}'), in $tmp/settings.json.
settings() {
    printf '{"consentBaseUrl": "http://127.0.0.1:%s/", "promotionBaseUrl": "http://127.0.0.1:%s/"%s}\n' "$1" "$1" \
        "${2:+, $2}" >"$tmp/settings.json"
}
# shots_dir SUB: where screenshots go, $CUPCAKE_SHOT_DIR/SUB (BIN_DIR/../e2e-shots/SUB when unset).
shots_dir() {
    local d="${CUPCAKE_SHOT_DIR:-$(cd "$bin/.." && pwd)/e2e-shots}/$1"
    mkdir -p "$d"
    (cd "$d" && pwd)
}
# run_script SCRIPT DATA_DIR: runs a play script of this folder headless with seed $seed and the
# settings, its SHOTS/ paths pointing into $shots; the exit code is left in $code.
run_script() {
    sed "s#SHOTS/#$shots/#g" "$here/$1" >"$tmp/$1"
    set +e
    "$bin/cupcake-shop" --headless --seed "$seed" --settings "$tmp/settings.json" --data-dir "$2" --script "$tmp/$1" \
        2>"$tmp/err"
    code=$?
    set -e
}
# play SCRIPT DATA_DIR: run_script that stops the script unless the play script passes.
play() {
    run_script "$1" "$2"
    [ "$code" -eq 0 ] || fail "$1 failed"
}
