#!/usr/bin/env bash
# Runs the benchmarks and prints one table: each figure, its reference, its
# target and the ratio of figure to target (above 1 is better for "at
# least" targets; below 1 for "at most"). Reference rows for transfers are
# XMODEM and ZMODEM from lrzsz through the same relay.
# Usage: bench/run.sh [--quick] [BUILD-DIR]   (default build-bench, Release)
#   --quick  only the cores and the allocation count (no callgrind, no
#            transfers, no CONNECT)
set -euo pipefail
quick=0
if [ "${1:-}" = --quick ]; then
  quick=1
  shift
fi
src="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$src/build-bench}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
# The allocation count links the test platform, so the tests are configured.
cmake -S "$src" -B "$build" -DTOLVAR_TESTS=ON -DTOLVAR_BENCH=ON >/dev/null
cmake --build "$build" -j4 --target tolvar-ms line-relay bench_packet bench_heath19 bench_alloc \
  >/dev/null
build="$(cd "$build" && pwd)"
if [ "$quick" = 0 ] && ! command -v sx >/dev/null; then
  echo "installing lrzsz for the reference rows" >&2
  apt-get install -y lrzsz >/dev/null 2>&1 || echo "lrzsz could not be installed" >&2
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
table="$work/table"
: >"$table"
# row FIGURE VALUE REFERENCE TARGET RATIO
row() {
  printf '%s|%s|%s|%s|%s\n' "$@" >>"$table"
  printf '  %s: %s\n' "$1" "$2" >&2
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 == 0) print "-"; else printf "%.2f", a / b }'; }
# A counter of one benchmark from Google Benchmark's JSON.
counter() {  # counter JSON-FILE BENCHMARK-NAME COUNTER
  python3 - "$@" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
for b in data["benchmarks"]:
    if b["name"].startswith(sys.argv[2]) and b.get("run_type", "iteration") == "iteration":
        print("%.1f" % b[sys.argv[3]])
        break
PY
}
# Instructions per byte under callgrind of one --once pass.
per_byte() {  # per_byte BINARY ONCE-ARG TOGGLE BYTES
  valgrind --tool=callgrind --callgrind-out-file="$work/cg" --toggle-collect="$3" "$1" "$2" \
    2>&1 | awk -v n="$4" '/Collected/ { printf "%.0f", $NF / n }'
}

# --- 4. The packet core ----------------------------------------------------
echo "packet core..." >&2
"$build/bench_packet" --benchmark_filter='PacketCore' --benchmark_format=json >"$work/packet.json" 2>/dev/null
text_mbs=$(counter "$work/packet.json" BM_PacketCoreText MB/s)
random_mbs=$(counter "$work/packet.json" BM_PacketCoreRandom MB/s)
row "packet core, 10 MB text (MB/s)" "$text_mbs" "30 before" ">= 200" "$(ratio "$text_mbs" 200)"
row "packet core, 10 MB random, 8-bit prefix (MB/s)" "$random_mbs" "17 before" ">= 100" \
  "$(ratio "$random_mbs" 100)"
if [ "$quick" = 0 ]; then
  t=$(per_byte "$build/bench_packet" --once=text '*round_trip*' 10000000)
  r=$(per_byte "$build/bench_packet" --once=random '*round_trip*' 10000000)
  row "packet core, text (instructions/byte)" "$t" "184 before" "-" "-"
  row "packet core, random (instructions/byte)" "$r" "232 before" "-" "-"
fi

# --- 5. The emulator core --------------------------------------------------
echo "emulator core..." >&2
"$build/bench_heath19" --benchmark_format=json >"$work/h19.json" 2>/dev/null
plain_mbs=$(counter "$work/h19.json" BM_Heath19PlainText MB/s)
mixed_mbs=$(counter "$work/h19.json" BM_Heath19Display MB/s)
row "emulator, 20 MB plain text (MB/s)" "$plain_mbs" "63 at first, 389 last round" ">= 150" "$(ratio "$plain_mbs" 150)"
row "emulator, 20 MB text and sequences (MB/s)" "$mixed_mbs" "47 at first, 95 last round" ">= 100" \
  "$(ratio "$mixed_mbs" 100)"
if [ "$quick" = 0 ]; then
  p=$(per_byte "$build/bench_heath19" --once=plain 'tolvar::Heath19::display(std::basic_string_view*' 20000000)
  m=$(per_byte "$build/bench_heath19" --once=mixed 'tolvar::Heath19::display(std::basic_string_view*' 20000000)
  row "emulator, plain text (instructions/byte)" "$p" "130 at first, 14 last round" "-" "-"
  row "emulator, text and sequences (instructions/byte)" "$m" "138 at first, 45 last round" "-" "-"
fi

# --- 6. Allocations ---------------------------------------------------------
echo "allocations..." >&2
"$build/bench_alloc" --benchmark_filter='Allocations' --benchmark_format=json >"$work/alloc.json" 2>/dev/null
for b in Packet Ring Emulator; do
  n=$(counter "$work/alloc.json" "BM_${b}" allocations)
  row "allocations on the $(echo "$b" | tr '[:upper:]' '[:lower:]') path, once running" "$n" \
    "-" "0" "$([ "${n%.*}" = 0 ] && echo ok || echo MISSED)"
done

if [ "$quick" = 1 ]; then
  column -t -s '|' -N "FIGURE,VALUE,REFERENCE,TARGET,RATIO" "$table"
  exit 0
fi

# --- 1, 3, 6. Transfers through the relay ----------------------------------
mkdir -p "$work/files"
python3 - "$work/files" <<'PY'
import random, sys
random.seed(17)
words = "the of and to a in is that for it as was with be by on not line file packet host".split()
text, col = [], 0
while sum(map(len, text)) < 20 * 1024:
    w = random.choice(words)
    if col + len(w) > 70:
        text.append("\r\n"); col = 0
    text.append(w + " "); col += len(w) + 1
open(sys.argv[1] + "/TEXT.TXT", "wb").write("".join(text).encode()[:20 * 1024])
open(sys.argv[1] + "/RANDOM.BIN", "wb").write(random.Random(29).randbytes(20 * 1024))
big = ("".join(text) * 60).encode()[:1 << 20]
open(sys.argv[1] + "/BIG.TXT", "wb").write(big)
PY
transfer() { "$src/bench/transfer.sh" "$build" "$@" 2>/dev/null || echo "ok=0"; }
field() { echo "$1" | tr ' ' '\n' | awk -F= -v k="$2" '$1 == k { print $2 }'; }

declare -A useful_ref
echo "transfers at 9600 baud..." >&2
for f in TEXT.TXT RANDOM.BIN; do
  for p in xmodem zmodem; do
    out=$(LIMIT=60 transfer "$p" "$work/files/$f" 9600 0)
    secs=$(field "$out" seconds)
    useful_ref[$f.$p]=$(awk -v s="$(field "$out" size)" -v t="$secs" 'BEGIN { printf "%.3f", s / 960 / t }')
    row "9600 baud, 20 KiB $f, $p (reference): seconds" "$secs" \
      "ok=$(field "$out" ok), useful ${useful_ref[$f.$p]}" "-" "-"
  done
  for check in 1 2 3; do
    out=$(LIMIT=60 transfer tolvar "$work/files/$f" 9600 0 "$check")
    secs=$(field "$out" seconds)
    chars=$(($(field "$out" chars_a_to_b) + $(field "$out" chars_b_to_a)))
    busy=$(awk -v c="$chars" -v t="$secs" 'BEGIN { printf "%.3f", c / 960 / t }')
    useful=$(awk -v s="$(field "$out" size)" -v t="$secs" 'BEGIN { printf "%.3f", s / 960 / t }')
    row "9600 baud, 20 KiB $f, check $check: seconds (ok=$(field "$out" ok))" "$secs" \
      "$chars characters both ways" "-" "-"
    row "  line-busy ratio" "$busy" "-" ">= 0.97" "$(ratio "$busy" 0.97)"
    row "  useful-data ratio" "$useful" "XMODEM ${useful_ref[$f.xmodem]}, ZMODEM ${useful_ref[$f.zmodem]}" \
      "-" "-"
    if [ "$check" = 1 ] && [ "$f" = TEXT.TXT ]; then
      for side in a b; do
        cpu=$(field "$out" "cpu_$side")
        pct=$(awk -v c="$cpu" -v t="$secs" 'BEGIN { printf "%.2f", 100 * c / t }')
        name=$([ "$side" = a ] && echo sender || echo receiver)
        row "  CPU of the $name over elapsed (%)" "$pct" "-" "< 2" "$(ratio "$pct" 2)"
        rss=$(field "$out" "rss_$side")
        row "  peak RSS of the $name (MB)" "$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')" \
          "-" "< 16" "$(ratio "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" 16)"
      done
    fi
  done
done

echo "transfers with corrupted bytes..." >&2
for rate in 0.001 0.01; do
  for p in tolvar xmodem zmodem; do
    out=$(LIMIT=60 transfer "$p" "$work/files/TEXT.TXT" 9600 "$rate" 3 7)
    row "9600 baud, 20 KiB text, $rate corrupted, $p: seconds (limit 60)" \
      "$(field "$out" seconds)" "ok=$(field "$out" ok)" "$([ "$p" = tolvar ] && echo "no slower than either" || echo -)" "-"
  done
done

echo "unpaced transfers..." >&2
tv=$(transfer tolvar "$work/files/BIG.TXT" 0 0 3)
xm=$(transfer xmodem "$work/files/BIG.TXT" 0 0)
tv_bps=$(awk -v s="$(field "$tv" size)" -v t="$(field "$tv" seconds)" 'BEGIN { printf "%.0f", s / t }')
xm_bps=$(awk -v s="$(field "$xm" size)" -v t="$(field "$xm" seconds)" 'BEGIN { printf "%.0f", s / t }')
row "unpaced relay, 1 MiB text: bytes/s (ok=$(field "$tv" ok))" "$tv_bps" "XMODEM $xm_bps" \
  ">= XMODEM" "$(ratio "$tv_bps" "$xm_bps")"
row "unpaced: packets/s against a 100-byte ping-pong" "not measured: needs a ping-pong tool" "-" \
  ">= 0.90" "-"
row "bare pseudo-terminal pair (no relay)" "not measured" "-" "-" "-"

# --- 5. CONNECT against tmux -----------------------------------------------
echo "CONNECT in tmux..." >&2
if command -v tmux >/dev/null && "$src/bench/connect_speed.sh" "$build" >"$work/connect.txt" 2>&1; then
  direct=$(awk '/directly:/ { print $(NF - 1) }' "$work/connect.txt")
  ours=$(awk '/through CONNECT:/ { print $(NF - 1) }' "$work/connect.txt")
  row "CONNECT, cat of 20 MB from a pty: host (ms)" "$ours" "tmux directly: $direct" "no slower" \
    "$(ratio "$direct" "$ours")"
  kb_mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
  ours_mb=$(kb_mb "$(awk '/peak RSS of CONNECT:/ { print $(NF - 1) }' "$work/connect.txt")")
  tmux_mb=$(kb_mb "$(awk '/peak RSS of the tmux server:/ { print $(NF - 1) }' "$work/connect.txt")")
  row "peak RSS of CONNECT, screen mode, 20 MB from a pty: host (MB)" "$ours_mb" \
    "tmux server showing it directly: $tmux_mb" "< 16" "$(ratio "$ours_mb" 16)"
else
  row "CONNECT against tmux" "not measured: connect_speed.sh failed" "-" "-" "-"
  row "peak RSS of CONNECT" "not measured: connect_speed.sh failed" "-" "< 16 MB" "-"
fi
row "peak RSS of a server after 1,000 requests" "not measured" "-" "< 16 MB" "-"

column -t -s '|' -N "FIGURE,VALUE,REFERENCE,TARGET,RATIO" "$table"
