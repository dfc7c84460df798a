#!/usr/bin/env bash
# Builds Tolvar-MS and QUENTARO into build/ and starts Tolvar-MS in the
# directory you run it from (that directory is drive C:).
#
# With no arguments it needs no serial port: COM1 is your shell on a
# pseudo-terminal (pty:), and COM2 is a second Tolvar-MS in server mode
# serving build/demo/, joined to this one through the line relay (its
# requests are logged in build/demo/server.log; after a FINISH a fresh
# server takes over). Arguments are passed to Tolvar-MS instead:
#   scripts/run.sh --com1 /dev/ttyUSB0@115200
set -euo pipefail
here=$PWD
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# Only what building and running need (no test or fuzz tools).
scripts/install-deps.sh run
targets=(tolvar-ms quentaro line-relay)
# A build directory configured already (by scripts/test.sh with the tests,
# or by the plain build with any generator) is kept as it is.
if [ ! -f build/CMakeCache.txt ]; then
  echo "run.sh: configuring the build in build/ (the first run builds everything, a minute or two)" >&2
  cmake -S . -B build -G Ninja -DTOLVAR_TESTS=OFF >/dev/null
fi
# The build shows its progress (on standard error, so that a script's
# output stays the program's) when there is something to build; a Ninja
# build that is up to date says nothing.
if [ -f build/build.ninja ] && ! ninja -C build -n "${targets[@]}" 2>/dev/null | grep -q '^\['; then
  cmake --build build --target "${targets[@]}" >/dev/null
else
  echo "run.sh: building ${targets[*]}" >&2
  cmake --build build -j "$(nproc)" --target "${targets[@]}" >&2
fi
bin=$root/build/tolvar-ms

if [ $# -gt 0 ]; then
  cd "$here"
  exec "$bin" "$@"
fi

demo=$root/build/demo
mkdir -p "$demo"
cp -n demo/*.TXT "$demo"/ 2>/dev/null || true
names=$(mktemp)
relay=
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null
  [ -n "$relay" ] && kill "$relay" 2>/dev/null
  wait 2>/dev/null
  rm -f "$names"
}
trap cleanup EXIT

# The relay's sides stay while either program has its line closed.
"$root/build/line-relay" --names "$names" --linger 31536000 >/dev/null 2>"$demo/relay.log" &
relay=$!
for _ in $(seq 100); do
  [ -s "$names" ] && break
  sleep 0.05
done
side_a=$(awk '$1 == "A" { print $2 }' "$names")
side_b=$(awk '$1 == "B" { print $2 }' "$names")
if [ -z "$side_a" ] || [ -z "$side_b" ]; then
  echo "run.sh: the line relay did not start (see $demo/relay.log)" >&2
  exit 1
fi

# The server, started again whenever it ends (FINISH ends server mode). Its
# home is the demo directory, so no init file of yours is run there.
serve() {
  local child=
  trap '[ -n "$child" ] && kill "$child" 2>/dev/null; exit 0' TERM
  cd "$demo"
  while :; do
    HOME=$demo "$bin" --com1 "$side_b" server </dev/null >>server.log 2>&1 &
    child=$!
    wait "$child" || true
    sleep 0.5
  done
}
serve &
server=$!

# Bash's line editor turns bracketed paste on whatever the terminal type
# says, and the Heath-19 has no such mode: it is kept off for the shell on
# COM1, with the rest of your readline settings as they are.
inputrc=$root/build/run-inputrc
{
  echo '$include /etc/inputrc'
  echo "\$include ${INPUTRC:-$HOME/.inputrc}"
  echo 'set enable-bracketed-paste off'
} >"$inputrc"
export INPUTRC=$inputrc

status=0
cd "$here"
"$bin" --com1 'pty:exec "${SHELL:-/bin/sh}"' --com2 "$side_a" || status=$?
exit "$status"
