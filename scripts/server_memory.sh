#!/usr/bin/env bash
# A long-running server: one Tolvar-MS process in server mode answers
# REQUESTS GETs in a row (10000 by default) from another over the line
# relay (no faults); its resident memory is read after the first 100
# requests and after the last. It fails when the end is more than 1 MB
# (1024 kB) above the reading at 100.
#
#   scripts/server_memory.sh [REQUESTS]
#
# Prints: requests=10000 rss_kb_at_100=... rss_kb_at_end=... growth_kb=...
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
requests=${1:-10000}
relay_bin=$root/build/line-relay
prog_bin=$root/build/tolvar-ms
if [ ! -x "$relay_bin" ] || [ ! -x "$prog_bin" ]; then
  cmake -S . -B build -G Ninja >/dev/null
  cmake --build build -j 4 --target tolvar-ms line-relay >/dev/null
fi

work=$(mktemp -d /tmp/tolvar-memory-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "${KEEP:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/a" "$work/b"
head -c 700 /dev/urandom >"$work/a/F.DAT"

common="set timer on
set send timeout 2
set block-check-type 3
set warning off"
printf '%s\nserver\nexit\n' "$common" >"$work/a.in"
{
  printf '%s\n' "$common"
  for ((i = 0; i < requests; i++)); do echo "get F.DAT"; done
  echo exit  # no FINISH: the server stays for the last reading, then is ended
} >"$work/b.in"

"$relay_bin" --names "$work/names" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/names" ] && break; sleep 0.05; done
line_a=$(sed -n 's/^A //p' "$work/names")
line_b=$(sed -n 's/^B //p' "$work/names")

(cd "$work/a" && HOME=$work/a exec "$prog_bin" --com1 "$line_a" <"$work/a.in" >"$work/a.out" 2>&1) &
server=$!
pids+=("$server")
(cd "$work/b" && HOME=$work/b exec "$prog_bin" --com1 "$line_b" <"$work/b.in" >/dev/null 2>&1) &
client=$!
pids+=("$client")

served() { grep -c 'Server: GET' "$work/a.out" 2>/dev/null || true; }
rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$server/status"; }

rss_100=""
while :; do
  n=$(served)
  if [ -z "$rss_100" ] && [ "$n" -ge 100 ]; then rss_100=$(rss); fi
  if [ "$n" -ge "$requests" ] || ! kill -0 "$client" 2>/dev/null; then break; fi
  sleep 0.2
done
wait "$client" || true
n=$(served)
rss_end=$(rss || true)
if [ -z "$rss_100" ] || [ -z "$rss_end" ]; then
  echo "the server answered $n requests only" >&2
  exit 1
fi
completed=$(grep -c 'Server: GET .*: Completed' "$work/a.out" || true)
growth=$((rss_end - rss_100))
echo "requests=$n completed=$completed rss_kb_at_100=$rss_100 rss_kb_at_end=$rss_end growth_kb=$growth"
[ "$n" -ge "$requests" ] && [ "$growth" -le 1024 ]
