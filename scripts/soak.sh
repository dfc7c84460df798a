#!/usr/bin/env bash
# Soak of file transfer over a faulty line: two Tolvar-MS processes joined
# by the line relay, which drops, corrupts and duplicates bytes and drops
# whole packets at a given rate (that share of the bytes meets one of the
# three byte faults, and that share of the packets is dropped). Side A is a server for the whole run (set
# up like the client, TIMER ON); side B, the client, fetches files from it
# with GET and sends files to it with SEND, text and binary by turns, then
# FINISH. For each block-check type, rate and eighth-bit prefixing (on
# through PARITY EVEN on both sides) it prints one line:
#
#   check=3 rate=0.01 prefix=on transfers=60 completed=41 given_up=19 differ=0
#
# completed: the file arrived identical to the original; given_up: no file
# arrived (the transfer said it failed, and INCOMPLETE DISCARD removed what
# had come); differ: a file arrived that is not the original (it is kept
# as /tmp/tolvar-soak-differ-CHECK-RATE-PREFIX-N). With check type 3,
# differ must be 0: the script fails otherwise. SOAK_KEEP=1 keeps the
# work directory (both sides' output, the relay's report).
#
#   scripts/soak.sh [--short] [--transfers N] [--rates "0.001 0.01 0.05"]
#                   [--checks "1 2 3"] [--prefix "off on"] [--seed N]
#
# --short is the quick version (one rate, 4 transfers a set-up, all check
# types, both prefix modes). The default runs 60 transfers in each of the
# 18 set-ups (1080 in all).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

transfers=60
rates="0.001 0.01 0.05"
checks="1 2 3"
prefixes="off on"
seed=1
while [ $# -gt 0 ]; do
  case "$1" in
    --short) transfers=4; rates="0.01" ;;
    --transfers) transfers=$2; shift ;;
    --rates) rates=$2; shift ;;
    --checks) checks=$2; shift ;;
    --prefix) prefixes=$2; shift ;;
    --seed) seed=$2; shift ;;
    *) echo "soak.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

relay_bin=$root/build/line-relay
prog_bin=$root/build/tolvar-ms
if [ ! -x "$relay_bin" ] || [ ! -x "$prog_bin" ]; then
  cmake -S . -B build -G Ninja >/dev/null
  cmake --build build -j 4 --target tolvar-ms line-relay >/dev/null
fi

work=$(mktemp -d /tmp/tolvar-soak-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ -n "${SOAK_KEEP:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

# The originals: text lines and binary bytes of several sizes, from a seed.
make_originals() {
  local dir=$1 n=$2
  python3 - "$dir" "$n" "$seed" <<'PY'
import random, sys
d, n, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(seed)
for i in range(n):
    size = rng.choice([0, 1, 90, 300, 1000, 2500])
    if i % 2 == 0:
        text = "".join("Line %d of file %d, some words.\r\n" % (k, i) for k in range(size // 30 + 1))
        data = text.encode()[:size]
    else:
        data = bytes(rng.randrange(256) for _ in range(size))
    open("%s/F%d.DAT" % (d, i), "wb").write(data)
    open("%s/S%d.DAT" % (d, i), "wb").write(data[::-1])
PY
}

failed=0
run_setup() {
  local check=$1 rate=$2 prefix=$3
  local dir=$work/$check-$rate-$prefix
  mkdir -p "$dir/orig" "$dir/a" "$dir/b"
  make_originals "$dir/orig" "$transfers"
  local i
  for ((i = 0; i < transfers; i++)); do
    if ((i % 2 == 0)); then cp "$dir/orig/F$i.DAT" "$dir/a/"; else cp "$dir/orig/S$i.DAT" "$dir/b/"; fi
  done

  local parity=""
  [ "$prefix" = on ] && parity="set parity even"
  local common="set timer on
set send timeout 1
set block-check-type $check
set receive packet-length 40
set incomplete discard
set warning off
$parity"
  printf '%s\nserver\nexit\n' "$common" >"$dir/a.in"
  {
    printf '%s\n' "$common"
    for ((i = 0; i < transfers; i++)); do
      if ((i % 2 == 0)); then echo "get F$i.DAT"; else echo "send S$i.DAT"; fi
    done
    printf 'finish\nexit\n'
  } >"$dir/b.in"

  # The rate is the share of bytes that meet a fault, split evenly between
  # dropped, corrupted and duplicated bytes; packets are dropped at the rate.
  local third
  third=$(python3 -c "print($rate / 3)")
  "$relay_bin" --seed "$seed" --drop "$third" --corrupt "$third" --duplicate "$third" \
    --drop-packet "$rate" --names "$dir/names" --report "$dir/report" \
    >"$dir/relay.out" 2>"$dir/relay.err" &
  local relay=$!
  pids+=("$relay")
  for _ in $(seq 100); do [ -s "$dir/names" ] && break; sleep 0.05; done
  local line_a line_b
  line_a=$(sed -n 's/^A //p' "$dir/names")
  line_b=$(sed -n 's/^B //p' "$dir/names")

  (cd "$dir/a" && HOME=$dir/a exec "$prog_bin" --com1 "$line_a" <"$dir/a.in" >"$dir/a.out" 2>&1) &
  local server=$!
  pids+=("$server")
  (cd "$dir/b" && HOME=$dir/b exec "$prog_bin" --com1 "$line_b" <"$dir/b.in" >"$dir/b.out" 2>&1) &
  local client=$!
  pids+=("$client")
  wait "$client" || true
  # A FINISH that never got through leaves the server serving: it is ended.
  for _ in $(seq 50); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  kill "$relay" 2>/dev/null || true
  wait "$relay" 2>/dev/null || true

  local completed=0 given_up=0 differ=0 got want
  for ((i = 0; i < transfers; i++)); do
    if ((i % 2 == 0)); then got=$dir/b/F$i.DAT want=$dir/orig/F$i.DAT
    else got=$dir/a/S$i.DAT want=$dir/orig/S$i.DAT; fi
    if [ ! -e "$got" ]; then
      given_up=$((given_up + 1))
    elif cmp -s "$got" "$want"; then
      completed=$((completed + 1))
    else
      differ=$((differ + 1))
      cp "$got" "/tmp/tolvar-soak-differ-$check-$rate-$prefix-$i" 2>/dev/null || true
    fi
  done
  echo "check=$check rate=$rate prefix=$prefix transfers=$transfers completed=$completed given_up=$given_up differ=$differ"
  if [ "$check" = 3 ] && [ "$differ" -ne 0 ]; then failed=1; fi
}

for check in $checks; do
  for rate in $rates; do
    for prefix in $prefixes; do
      run_setup "$check" "$rate" "$prefix"
    done
  done
done
exit "$failed"
