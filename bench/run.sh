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
  bench_ping_pong >/dev/null
build="$(cd "$build" && pwd)"
if [ "$quick" = 0 ] && ! command -v sx >/dev/null; then
  echo "installing lrzsz for the reference rows" >&2
  "$src/scripts/install-deps.sh" bench >/dev/null 2>&1 || echo "lrzsz could not be installed" >&2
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
# The row of a core's MB/s, whose target is at least AT-LEAST.
speed_row() {  # speed_row JSON-FILE BENCHMARK-NAME FIGURE REFERENCE AT-LEAST
  local mbs
  mbs=$(counter "$1" "$2" MB/s)
  row "$3" "$mbs" "$4" ">= $5" "$(ratio "$mbs" "$5")"
}
# The row of a core's instructions per byte (none with --quick).
per_byte_row() {  # per_byte_row BINARY ONCE-ARG TOGGLE BYTES FIGURE REFERENCE
  [ "$quick" = 1 ] && return 0
  row "$5" "$(per_byte "$1" "$2" "$3" "$4")" "$6" "-" "-"
}

# --- 4. The packet core ----------------------------------------------------
echo "packet core..." >&2
"$build/bench_packet" --benchmark_filter='PacketCore' --benchmark_format=json >"$work/packet.json" 2>/dev/null
speed_row "$work/packet.json" BM_PacketCoreText "packet core, 10 MB text (MB/s)" "30 before" 200
speed_row "$work/packet.json" BM_PacketCoreRandom "packet core, 10 MB random, 8-bit prefix (MB/s)" \
  "17 before" 100
per_byte_row "$build/bench_packet" --once=text '*round_trip*' 10000000 \
  "packet core, text (instructions/byte)" "184 before"
per_byte_row "$build/bench_packet" --once=random '*round_trip*' 10000000 \
  "packet core, random (instructions/byte)" "232 before"

# --- 5. The emulator core --------------------------------------------------
echo "emulator core..." >&2
"$build/bench_heath19" --benchmark_format=json >"$work/h19.json" 2>/dev/null
speed_row "$work/h19.json" BM_Heath19PlainText "emulator, 20 MB plain text (MB/s)" \
  "63 at first, 389 last round" 150
speed_row "$work/h19.json" BM_Heath19Display "emulator, 20 MB text and sequences (MB/s)" \
  "47 at first, 95 last round" 100
display='tolvar::Heath19::display(std::basic_string_view*'
per_byte_row "$build/bench_heath19" --once=plain "$display" 20000000 \
  "emulator, plain text (instructions/byte)" "130 at first, 14 last round"
per_byte_row "$build/bench_heath19" --once=mixed "$display" 20000000 \
  "emulator, text and sequences (instructions/byte)" "138 at first, 45 last round"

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

# --- 3. Corrupted bytes: seconds to a correct file ---------------------------
# 20 KiB of text at 9600 baud, check type 3, up to 300 seconds each. At 1%
# the same three seeds for every program, and Tolvar-MS also with shorter
# packets (the receiver's SET RECEIVE PACKET-LENGTH), the way a user gets
# through such a line. The runs are paced and idle mostly: all at once.
echo "transfers with corrupted bytes (up to 5 minutes)..." >&2
mkdir -p "$work/corrupt"
corrupt_run() {  # corrupt_run KEY RATE SEED PROGRAM [RECEIVE-SET]
  RECEIVE_SET="${5:-}" LIMIT=300 transfer "$4" "$work/files/TEXT.TXT" 9600 "$2" 3 "$3" \
    >"$work/corrupt/$1.$3"
}
corrupt_configs=("tolvar 0.001 tolvar" "xmodem 0.001 xmodem" "zmodem 0.001 zmodem"
  "tolvar 0.01 tolvar" "tolvar-40 0.01 tolvar set receive packet-length 40"
  "tolvar-30 0.01 tolvar set receive packet-length 30"
  "tolvar-20 0.01 tolvar set receive packet-length 20"
  "xmodem 0.01 xmodem" "zmodem 0.01 zmodem")
for c in "${corrupt_configs[@]}"; do
  read -r key rate program extra <<<"$c"
  seeds=7
  [ "$rate" = 0.01 ] && seeds="7 8 9"
  for seed in $seeds; do corrupt_run "$key-$rate" "$rate" "$seed" "$program" "$extra" & done
done
wait
# The fastest correct run of a configuration and how many finished.
corrupt_result() {  # corrupt_result KEY-RATE -> "SECONDS FINISHED RUNS"
  local best="" done=0 runs=0 out
  for f in "$work/corrupt/$1".*; do
    out=$(cat "$f")
    runs=$((runs + 1))
    if [ "$(field "$out" ok)" = 1 ]; then
      done=$((done + 1))
      best=$(awk -v a="$best" -v b="$(field "$out" seconds)" 'BEGIN { print (a == "" || b + 0 < a + 0) ? b : a }')
    fi
  done
  echo "${best:-none} $done $runs"
}
for rate in 0.001 0.01; do
  read -r xm _ _ <<<"$(corrupt_result "xmodem-$rate")"
  read -r zm _ _ <<<"$(corrupt_result "zmodem-$rate")"
  # The faster of the references that finished.
  ref=$(awk -v x="$xm" -v z="$zm" 'BEGIN { if (x == "none") print z; else if (z == "none") print x;
    else print (x + 0 < z + 0) ? x : z }')
  keys="tolvar xmodem zmodem"
  [ "$rate" = 0.01 ] && keys="tolvar tolvar-40 tolvar-30 tolvar-20 xmodem zmodem"
  for key in $keys; do
    read -r secs finished runs <<<"$(corrupt_result "$key-$rate")"
    case "$key" in
      tolvar) what="Tolvar-MS, packets as agreed" ;;
      tolvar-*) what="Tolvar-MS, SET RECEIVE PACKET-LENGTH ${key#tolvar-}" ;;
      *) what="$key (reference)" ;;
    esac
    target=- r=-
    if [ "${key%%-*}" = tolvar ]; then
      target="no slower than either"
      if [ "$secs" = none ]; then
        r=MISSED
      elif [ "$ref" = none ]; then
        r="ok (neither finished)"
      else
        r=$(ratio "$ref" "$secs")
      fi
    fi
    row "9600 baud, 20 KiB text, $rate corrupted, $what: fastest seconds to a correct file" \
      "$secs" "$finished of $runs finished in 300 s" "$target" "$r"
  done
done

# --- 2. Unthrottled: packets against the line's round trip ------------------
# Through the unpaced relay and over a bare pseudo-terminal pair (the
# receiver on the slave by its name, and on --com1 -). A transfer's packet
# rate is that of its data packets, each answered before the next: from
# the packets and seconds of 1 MiB less those of one packet, which takes
# away the start-up. Each figure is the best of three runs.
echo "unpaced transfers and the ping-pong..." >&2
head -c 50 "$work/files/TEXT.TXT" >"$work/files/ONE.TXT"
best_of_3() {  # best_of_3 min|max COMMAND...: the best value of three runs
  local how="$1"
  shift
  for _ in 1 2 3; do "$@"; done | awk -v how="$how" '$1 != "" { if (n++ == 0 || (how == "min" ? $1 < b : $1 > b)) b = $1 }
    END { print n ? b : 0 }'
}
ping_pong_relay() {
  "$build/line-relay" --names "$work/pp_names" >/dev/null 2>&1 &
  local relay=$!
  for _ in $(seq 1 100); do [ "$(wc -l <"$work/pp_names" 2>/dev/null || echo 0)" -ge 2 ] && break; sleep 0.05; done
  "$build/bench_ping_pong" "$(awk '$1 == "A" { print $2 }' "$work/pp_names")" \
    "$(awk '$1 == "B" { print $2 }' "$work/pp_names")" | tr ' ' '\n' | awk -F= '$1 == "round_trips_per_second" { print $2 }'
  kill "$relay" 2>/dev/null || true
  wait "$relay" 2>/dev/null || true
  rm -f "$work/pp_names"
}
ping_pong_pty() {
  "$build/bench_ping_pong" --pty | tr ' ' '\n' | awk -F= '$1 == "round_trips_per_second" { print $2 }'
}
# seconds of a whole transfer, or nothing when it failed
seconds_of() {  # seconds_of PROGRAM FILE PATH
  local out
  out=$(LIMIT=60 transfer "$1" "$2" "$3" 0 3)
  [ "$(field "$out" ok)" = 1 ] && field "$out" seconds
  return 0
}
packets_of() { field "$(transfer tolvar "$1" "$2" 0 3)" packets; }
declare -A round_trips xmodem_bps
round_trips[0]=$(best_of_3 max ping_pong_relay)
round_trips[pty]=$(best_of_3 max ping_pong_pty)
round_trips[pty-stdio]=${round_trips[pty]}
big_size=$(stat -c %s "$work/files/BIG.TXT")
for path in 0 pty pty-stdio; do
  case "$path" in
    0) where="unpaced relay" ;;
    pty) where="bare pty pair" ;;
    pty-stdio) where="bare pty pair, receiver on --com1 -" ;;
  esac
  t_big=$(best_of_3 min seconds_of tolvar "$work/files/BIG.TXT" "$path")
  t_one=$(best_of_3 min seconds_of tolvar "$work/files/ONE.TXT" "$path")
  p_big=$(packets_of "$work/files/BIG.TXT" "$path")
  p_one=$(packets_of "$work/files/ONE.TXT" "$path")
  pps=$(awk -v pb="$p_big" -v po="$p_one" -v tb="$t_big" -v to="$t_one" \
    'BEGIN { if (tb - to > 0) printf "%.0f", (pb - po) / (tb - to); else print 0 }')
  row "$where, 1 MiB text: packets/s" "$pps" "ping-pong ${round_trips[$path]} round trips/s" \
    ">= 0.90 of it" "$(ratio "$pps" "${round_trips[$path]}")"
  if [ "$path" != pty-stdio ]; then  # lrzsz is joined the same way on both pty rows
    t_xm=$(best_of_3 min seconds_of xmodem "$work/files/BIG.TXT" "$path")
    xmodem_bps[$path]=$(awk -v s="$big_size" -v t="$t_xm" 'BEGIN { if (t > 0) printf "%.0f", s / t; else print 0 }')
  fi
  bps=$(awk -v s="$big_size" -v t="$t_big" 'BEGIN { if (t > 0) printf "%.0f", s / t; else print 0 }')
  xm=${xmodem_bps[${path%-stdio}]}
  row "  bytes/s (whole run, start-up included)" "$bps" "XMODEM $xm" ">= XMODEM" "$(ratio "$bps" "$xm")"
done

# --- 6. A server's peak RSS ------------------------------------------------
echo "a server answering 1,000 GETs..." >&2
srv=$(LIMIT=600 "$src/scripts/server_memory.sh" --build "$build" 1000 2>/dev/null || true)
[ -n "$srv" ] || srv="ok=0"
hwm_mb=$(awk -v k="$(field "$srv" hwm_kb)" 'BEGIN { printf "%.1f", k / 1024 }')
row "peak RSS of a server after 1,000 GETs (MB)" "$hwm_mb" \
  "ok=$(field "$srv" ok), $(field "$srv" completed) completed in $(field "$srv" seconds) s" "< 16" \
  "$(ratio "$hwm_mb" 16)"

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

column -t -s '|' -N "FIGURE,VALUE,REFERENCE,TARGET,RATIO" "$table"
