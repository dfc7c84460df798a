#!/usr/bin/env bash
# The peak resident memory of a server that has answered many requests: one
# Tolvar-MS in server mode answers REQUESTS GETs in a row (1000 by default)
# of a 700-byte file from another over the unpaced line relay; its VmHWM is
# read from /proc once the last one is done, while it still serves.
# Usage: bench/server_rss.sh BUILD-DIR [REQUESTS]
# Prints one line: ok (1 when every GET completed) requests= completed=
# hwm_kb= (peak) rss_kb= (now) seconds=
set -euo pipefail
build="$(cd "$1" && pwd)"
requests="${2:-1000}"
for f in "$build/tolvar-ms" "$build/line-relay"; do
  [ -x "$f" ] || { echo "no $f: build first" >&2; exit 1; }
done

work="$(mktemp -d)"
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
(cd "$work/b" && HOME=$work/b exec timeout "${LIMIT:-600}" "$build/tolvar-ms" --com1 "$line_b" \
  <"$work/b.in" >/dev/null 2>&1) &
client=$!
pids+=("$client")
wait "$client" || true
end=$(date +%s.%N)

status() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$server/status" 2>/dev/null || true; }
hwm=$(status VmHWM)
rss=$(status VmRSS)
served=$(grep -c 'Server: GET' "$work/a.out" 2>/dev/null || true)
completed=$(grep -c 'Server: GET .*: Completed' "$work/a.out" 2>/dev/null || true)
ok=0
[ -n "$hwm" ] && [ "${completed:-0}" -ge "$requests" ] && ok=1
awk -v ok="$ok" -v n="${served:-0}" -v c="${completed:-0}" -v h="${hwm:-0}" -v r="${rss:-0}" \
  -v s="$start" -v e="$end" 'BEGIN {
    printf "ok=%d requests=%d completed=%d hwm_kb=%d rss_kb=%d seconds=%.1f\n", ok, n, c, h, r, e - s }'
