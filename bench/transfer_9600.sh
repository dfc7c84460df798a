#!/usr/bin/env bash
# A file transfer between two tolvar-ms processes (plain mode) joined by the
# line relay, and what it costs:
#   - elapsed seconds, from the start of the sender to the end of both;
#   - the characters that crossed the line in each direction (the relay's
#     report) and the time they need at the paced rate (10 bits each);
#   - the line-busy ratio (that time over the elapsed time) and how much
#     longer the run took than the characters needed;
#   - each process's CPU time (user + system) over the elapsed time.
# Usage: bench/transfer_9600.sh [BUILD-DIR] [BAUD] [BYTES] [RUNS]
#   defaults: build 9600 20480 1; BAUD 0 runs the relay unpaced
#   (bench/transfer_9600.sh build 0 1048576 for the 1 MiB line-speed run).
set -euo pipefail
build="${1:-build}"
baud="${2:-9600}"
bytes="${3:-20480}"
runs="${4:-1}"
bin="$(cd "$build" && pwd)/tolvar-ms"
relay="$(cd "$build" && pwd)/line-relay"
for f in "$bin" "$relay"; do [ -x "$f" ] || { echo "no $f: build first" >&2; exit 1; }; done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed" >&2; exit 1; }

work="$(mktemp -d)"
relay_pid=""
cleanup() {
  [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Text lines like a program listing, cut to the size.
mkdir -p "$work/a" "$work/b"
awk -v n="$bytes" 'BEGIN { s = 0; i = 0
  while (s < n) { line = sprintf("Line %d of the text, with some words in it.\r\n", i++)
                  if (s + length(line) > n) line = substr(line, 1, n - s)
                  printf "%s", line; s += length(line) } }' > "$work/a/BENCH.TXT"

timers=$'set timer on\nset send timeout 2\n'
printf '%sreceive\nexit\n' "$timers" > "$work/b.in"
printf '%ssend bench.txt\nexit\n' "$timers" > "$work/a.in"

one_run() {
  rm -f "$work/names" "$work/report" "$work/b/BENCH.TXT"
  "$relay" --baud "$baud" --names "$work/names" --report "$work/report" --linger 0.1 \
    >/dev/null 2>"$work/relay.err" &
  relay_pid=$!
  for _ in $(seq 1 100); do [ -s "$work/names" ] && [ "$(wc -l < "$work/names")" -ge 2 ] && break; sleep 0.05; done
  local line_a line_b
  line_a="$(awk '$1 == "A" { print $2 }' "$work/names")"
  line_b="$(awk '$1 == "B" { print $2 }' "$work/names")"
  [ -n "$line_a" ] && [ -n "$line_b" ] || { echo "the relay gave no lines" >&2; cat "$work/relay.err" >&2; exit 1; }

  local start end
  start=$(date +%s%N)
  (cd "$work/b" && HOME="$work/b" /usr/bin/time -f "%U %S" -o "$work/b.time" \
     "$bin" --com1 "$line_b" < "$work/b.in" > "$work/b.out" 2>&1) &
  local pid_b=$!
  (cd "$work/a" && HOME="$work/a" /usr/bin/time -f "%U %S" -o "$work/a.time" \
     "$bin" --com1 "$line_a" < "$work/a.in" > "$work/a.out" 2>&1) &
  local pid_a=$!
  wait "$pid_a" || true
  wait "$pid_b" || true
  end=$(date +%s%N)
  wait "$relay_pid" || true
  relay_pid=""

  if ! cmp -s "$work/a/BENCH.TXT" "$work/b/BENCH.TXT"; then
    echo "the file did not arrive intact; sender said:" >&2
    tail -5 "$work/a.out" >&2
    exit 1
  fi
  local report
  report="$(cat "$work/report")"
  value() { tr ' ' '\n' <<< "$report" | awk -F= -v k="$1" '$1 == k { print $2 }'; }
  awk -v ns=$((end - start)) -v ab="$(value a_to_b_out)" -v ba="$(value b_to_a_out)" \
      -v baud="$baud" -v ta="$(cat "$work/a.time")" -v tb="$(cat "$work/b.time")" 'BEGIN {
    el = ns / 1e9; chars = ab + ba
    split(ta, a, " "); split(tb, b, " "); ca = a[1] + a[2]; cb = b[1] + b[2]
    printf "elapsed %.2f s; characters %d (A to B %d, B to A %d)", el, chars, ab, ba
    if (baud > 0) {
      need = chars / (baud / 10)
      printf "; they need %.2f s at %d per second: line busy %.1f%%, run %+.1f%% longer", need, baud / 10, 100 * need / el, 100 * (el - need) / need
    }
    printf "\n  CPU: sender %.2f s (%.2f%%), receiver %.2f s (%.2f%%)\n", ca, 100 * ca / el, cb, 100 * cb / el
  }'
}

echo "transfer of $(stat -c %s "$work/a/BENCH.TXT") bytes of text, relay at ${baud} baud (0: unpaced)"
for _ in $(seq 1 "$runs"); do one_run; done
