#!/usr/bin/env bash
# The real program, headless: a screenshot without a display, a passing and a failing play script,
# and the start-up errors. Usage: smoke.sh BIN_DIR
NAME=smoke
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"

# Both services point at a closed local port.
settings 9
run() { "$bin/cupcake-shop" --settings "$tmp/settings.json" --data-dir "$tmp/data" --seed 7 "$@" 2>"$tmp/err"; }

run --headless --frames 5 --screenshot "$tmp/out.png" || fail "--frames 5 --screenshot exited with $?"
is_png "$tmp/out.png" || fail "no PNG written by --screenshot"

cat >"$tmp/pass.play" <<EOF2
# a script that passes
wait 3
expect-log [cupcake] random seed 7
expect stageWidth == 1280
screenshot $tmp/shots/mid.png
EOF2
run --headless --script "$tmp/pass.play" || fail "passing script exited with $?"
is_png "$tmp/shots/mid.png" || fail "the script's screenshot is missing"

cat >"$tmp/fail.play" <<'EOF2'
wait 2

expect-log a line nobody ever logs
wait 1
EOF2
set +e
run --headless --script "$tmp/fail.play" --screenshot "$tmp/never.png"
code=$?
set -e
[ "$code" -eq 1 ] || fail "failing script exited with $code, not 1"
grep -qF "[cupcake] script line 3: expect-log a line nobody ever logs: no log line contains" "$tmp/err" ||
  fail "the failure does not name line 3"

expect_start_error() {
  local what="$1" text="$2"; shift 2
  set +e
  "$bin/cupcake-shop" "$@" 2>"$tmp/err"
  local c=$?
  set -e
  [ "$c" -eq 2 ] || fail "$what exited with $c, not 2"
  grep -qF "$text" "$tmp/err" || fail "$what: no line \"$text\""
}
echo '{"gameKey": "not-hex"}' >"$tmp/bad.json"
expect_start_error "bad settings" "[cupcake] settings: gameKey must be 32 lowercase hexadecimal characters" \
  --headless --frames 1 --settings "$tmp/bad.json" --data-dir "$tmp/data"
printf 'wait 1\ntapp 1 2\n' >"$tmp/typo.play"
expect_start_error "a script typo" "[cupcake] script line 2: tapp 1 2: unknown command \"tapp\"" \
  --headless --script "$tmp/typo.play" --settings "$tmp/settings.json" --data-dir "$tmp/data"
mkdir -p "$tmp/assets/library" "$tmp/assets/art"
echo '{"symbols": {"Broken": {"frames": 2, "labels": {"idle": 5}}}}' >"$tmp/assets/library/broken.json"
expect_start_error "a malformed library" "[cupcake] library: $tmp/assets/library/broken.json: symbol Broken:" \
  --headless --frames 1 --assets "$tmp/assets" --settings "$tmp/settings.json" --data-dir "$tmp/data"
expect_start_error "an unknown option" "[cupcake] unknown option \"--bogus\"" --bogus

# The sound and network libraries are opened when first used: --help and a silent headless frame
# that fetches nothing load neither.
for args in "--help" "--headless --frames 1"; do
  # shellcheck disable=SC2086
  LD_DEBUG=files run $args >/dev/null || fail "$args exited with $?"
  grep -q "file=libSDL2-2.0.so" "$tmp/err" || fail "LD_DEBUG shows no libraries for $args"
  ! grep -qE "file=(libcurl|libSDL2_mixer)" "$tmp/err" || fail "$args loaded $(grep -oE "file=(libcurl|libSDL2_mixer)[^ ]*" "$tmp/err" | head -1)"
done
echo "smoke: ok"
