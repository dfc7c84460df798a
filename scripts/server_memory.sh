#!/usr/bin/env bash
# A long-running server: one Tolvar-MS process in server mode answers
# REQUESTS GETs in a row (10000 by default) of a 700-byte file from another
# over the unpaced line relay (no faults). Its resident memory is read
# after the first 100 requests (all of them, when fewer) and after the
# last, and its peak (VmHWM) then too, while it still serves. It fails when
# it answered fewer than REQUESTS or the end is more than 1 MB (1024 kB)
# above the first reading.
#
#   scripts/server_memory.sh [--build DIR] [REQUESTS]
#
# DIR is the build directory with tolvar-ms and line-relay (default build,
# built when they are missing). LIMIT=SECONDS ends the client after that
# long; KEEP=1 keeps the work directory.
#
# Prints one line: ok (1 when every GET completed) requests= (answered)
# completed= rss_kb_at_100= rss_kb_at_end= growth_kb= hwm_kb= (peak)
# seconds=
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=""
if [ "${1:-}" = --build ]; then
  build=$(cd "$2" && pwd)
  shift 2
fi
requests=${1:-10000}
if [ -z "$build" ]; then
  build=$root/build
  if [ ! -x "$build/line-relay" ] || [ ! -x "$build/tolvar-ms" ]; then
    cmake -S . -B build -G Ninja >/dev/null
    cmake --build build -j 4 --target tolvar-ms line-relay >/dev/null
  fi
fi
for f in "$build/tolvar-ms" "$build/line-relay"; do
  [ -x "$f" ] || { echo "no $f: build first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/tolvar-memory-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ -n "${KEEP:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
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
  echo exit  # no FINISH: the server is read while it still serves, then ended
} >"$work/b.in"

"$build/line-relay" --names "$work/names" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ "$(wc -l <"$work/names" 2>/dev/null || echo 0)" -ge 2 ] && break
  sleep 0.05
done
line_a=$(sed -n 's/^A //p' "$work/names")
line_b=$(sed -n 's/^B //p' "$work/names")

start=$(date +%s.%N)
(cd "$work/a" && HOME=$work/a exec "$build/tolvar-ms" --com1 "$line_a" <"$work/a.in" >"$work/a.out" 2>&1) &
server=$!
pids+=("$server")
(cd "$work/b" && HOME=$work/b exec timeout "${LIMIT:-0}" "$build/tolvar-ms" --com1 "$line_b" \
  <"$work/b.in" >/dev/null 2>&1) &
client=$!
pids+=("$client")

served() { grep -c 'Server: GET' "$work/a.out" 2>/dev/null || true; }
status() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$server/status" 2>/dev/null || true; }

first=$((requests < 100 ? requests : 100))
rss_100=""
while :; do
  n=$(served)
  if [ -z "$rss_100" ] && [ "$n" -ge "$first" ]; then rss_100=$(status VmRSS); fi
  if [ "$n" -ge "$requests" ] || ! kill -0 "$client" 2>/dev/null; then break; fi
  sleep 0.2
done
wait "$client" || true
end=$(date +%s.%N)
n=$(served)
rss_end=$(status VmRSS)
hwm=$(status VmHWM)
completed=$(grep -c 'Server: GET .*: Completed' "$work/a.out" 2>/dev/null || true)
ok=0
[ -n "$hwm" ] && [ "${completed:-0}" -ge "$requests" ] && ok=1
growth=""
[ -n "$rss_100" ] && [ -n "$rss_end" ] && growth=$((rss_end - rss_100))
awk -v ok="$ok" -v n="${n:-0}" -v c="${completed:-0}" -v r1="${rss_100:-0}" -v r2="${rss_end:-0}" \
  -v g="${growth:-0}" -v h="${hwm:-0}" -v s="$start" -v e="$end" 'BEGIN {
    printf "ok=%d requests=%d completed=%d rss_kb_at_100=%d rss_kb_at_end=%d growth_kb=%d hwm_kb=%d seconds=%.1f\n",
      ok, n, c, r1, r2, g, h, e - s }'
if [ -z "$growth" ]; then
  echo "the server answered $n requests only" >&2
  exit 1
fi
[ "$n" -ge "$requests" ] && [ "$growth" -le 1024 ]
