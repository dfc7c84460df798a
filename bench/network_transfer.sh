#!/usr/bin/env bash
# Speed of a transfer over a network line: two Tolvar-MS joined by
# tcp-listen: and tcp: on loopback move a random file (default 4 MiB); the
# wall-clock and CPU time of each side, and the throughput.
# Usage: bench/network_transfer.sh [BUILD-DIR] [MIB]   (default: build 4)
set -euo pipefail
build="${1:-build}"
mib="${2:-4}"
bin="$(cd "$build" && pwd)/tolvar-ms"
[ -x "$bin" ] || { echo "no $bin: build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (apt-get install time)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/a" "$work/b"
head -c $((mib * 1048576)) /dev/urandom >"$work/a/DATA.BIN"
port=$((20000 + RANDOM % 20000))

(cd "$work/b" && HOME="$work/b" /usr/bin/time -f "receiver: %e s wall, %U s user, %S s system" \
  "$bin" --com1 "tcp-listen:127.0.0.1:$port" receive </dev/null >receiver.log 2>"$work/b.time") &
receiver=$!
for _ in $(seq 100); do
  grep -q "waiting for a connection" "$work/b/receiver.log" 2>/dev/null && break
  sleep 0.05
done
start=$(date +%s%N)
(cd "$work/a" && HOME="$work/a" /usr/bin/time -f "sender:   %e s wall, %U s user, %S s system" \
  "$bin" --com1 "tcp:127.0.0.1:$port" "send data.bin" </dev/null >sender.log 2>"$work/a.time")
wait "$receiver"
end=$(date +%s%N)
cat "$work/a.time" "$work/b.time"
cmp -s "$work/a/DATA.BIN" "$work/b/DATA.BIN" || { echo "the file did not arrive intact" >&2; exit 1; }
ms=$(((end - start) / 1000000))
echo "$mib MiB in $ms ms: $((mib * 1048576 * 1000 / (ms > 0 ? ms : 1) / 1024)) KiB/s"
