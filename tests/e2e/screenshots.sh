#!/usr/bin/env bash
# scripts/screenshots remakes README's pictures: here into a folder of its own, with this build.
# Usage: screenshots.sh BIN_DIR
NAME=screenshots
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"
top=$(cd "$here/../.." && pwd)
HOME="$tmp/home" XDG_DATA_HOME= SCREENSHOTS_OUT="$tmp/shots" PLAY_BIN_DIR="$bin" "$top/scripts/screenshots" \
    >"$tmp/out" 2>"$tmp/err" || fail "scripts/screenshots failed"
for p in "$top"/docs/screenshots/*.png; do
    is_png "$tmp/shots/$(basename "$p")" || fail "no $(basename "$p")"
done
echo "screenshots: $(ls "$tmp/shots" | wc -l) pictures made"
