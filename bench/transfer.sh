#!/usr/bin/env bash
# One file transfer through the line relay, by Tolvar-MS (SEND and RECEIVE)
# or, for reference, by XMODEM (sx/rx) or ZMODEM (sz/rz) from lrzsz.
# Usage: bench/transfer.sh BUILD-DIR PROGRAM FILE BAUD CORRUPT [CHECK] [SEED]
#   PROGRAM  tolvar, xmodem or zmodem
#   BAUD     the relay's pace (0: unpaced)
#   CORRUPT  the share of bytes the relay changes, both ways (0 for none)
#   CHECK    Tolvar-MS's block-check type, 1 to 3 (default 1)
# Prints one line of key=value: ok (1 when the file arrived whole), seconds,
# chars_a_to_b, chars_b_to_a, and for each side cpu_* (seconds) and rss_*
# (peak KiB).
set -euo pipefail
build="$(cd "$1" && pwd)"
program="$2"
file="$(cd "$(dirname "$3")" && pwd)/$(basename "$3")"
baud="$4"
corrupt="$5"
check="${6:-1}"
seed="${7:-1}"
limit="${LIMIT:-120}"  # seconds either side may take (LIMIT in the environment)

work="$(mktemp -d)"
relay_pid=""
cleanup() {
  [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null || true
  if [ -n "${KEEP:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
mkdir -p "$work/a" "$work/b"
name="$(basename "$file" | tr '[:lower:]' '[:upper:]')"
cp "$file" "$work/a/$name"

relay_args=(--baud "$baud" --seed "$seed" --names "$work/names" --report "$work/report" --linger 0.5)
if [ "$corrupt" != 0 ]; then relay_args+=(--corrupt "$corrupt"); fi
"$build/line-relay" "${relay_args[@]}" >/dev/null 2>"$work/relay.err" &
relay_pid=$!
for _ in $(seq 1 100); do
  [ "$(wc -l <"$work/names" 2>/dev/null || echo 0)" -ge 2 ] && break
  sleep 0.05
done
line_a="$(awk '$1 == "A" { print $2 }' "$work/names")"
line_b="$(awk '$1 == "B" { print $2 }' "$work/names")"

timed() {  # timed SIDE COMMAND...: runs in the side's directory, timed
  local side="$1"
  shift
  (cd "$work/$side" && HOME="$work/$side" timeout "$limit" \
    /usr/bin/time -f '%e %U %S %M' -o "$work/time_$side" "$@") || true
}
# An lrzsz program on a relay line: raw, no flow control, the line as
# standard input and output.
on_line() {  # on_line LINE COMMAND...
  local line="$1"
  shift
  stty raw -echo -ixon -ixoff <"$line"
  "$@" <"$line" >"$line"
}
export -f on_line

start=$(date +%s.%N)
case "$program" in
  tolvar)
    set_cmds="set timer on, set send timeout 2, set block-check-type $check"
    timed b "$build/tolvar-ms" --com1 "$line_b" "$set_cmds, receive" </dev/null >"$work/out_b" 2>&1 &
    receiver=$!
    sleep 0.3
    timed a "$build/tolvar-ms" --com1 "$line_a" "$set_cmds, send $name" </dev/null >"$work/out_a" 2>&1
    wait "$receiver"
    received="$work/b/$name"
    ;;
  xmodem)
    timed b bash -c "on_line $line_b rx -q -X $name" 2>"$work/err_b" &
    receiver=$!
    sleep 0.3
    timed a bash -c "on_line $line_a sx -q -X $name" 2>"$work/err_a"
    wait "$receiver"
    received="$work/b/$name"
    ;;
  zmodem)
    timed b bash -c "on_line $line_b rz -q -y" 2>"$work/err_b" &
    receiver=$!
    sleep 0.3
    timed a bash -c "on_line $line_a sz -q $name" 2>"$work/err_a"
    wait "$receiver"
    received="$work/b/$name"
    ;;
  *)
    echo "unknown program $program" >&2
    exit 2
    ;;
esac
end=$(date +%s.%N)
kill -TERM "$relay_pid" 2>/dev/null || true
wait "$relay_pid" 2>/dev/null || true
relay_pid=""

size=$(stat -c %s "$file")
ok=0
# XMODEM pads the last block: the file is whole when its first bytes are
# the original and nothing but padding follows.
if [ -f "$received" ] && cmp -s -n "$size" "$file" "$received"; then
  got=$(stat -c %s "$received")
  if [ "$got" -eq "$size" ] || { [ "$program" = xmodem ] && [ "$got" -lt $((size + 128)) ]; }; then
    ok=1
  fi
fi
report="$(cat "$work/report" 2>/dev/null || true)"
count() { echo "$report" | tr ' ' '\n' | awk -F= -v k="$1" '$1 == k { print $2 }'; }
side_times() {  # elapsed user system maxrss of a side
  cat "$work/time_$1" 2>/dev/null | tail -1 || echo "0 0 0 0"
}
read -r _ user_a sys_a rss_a <<<"$(side_times a)"
read -r _ user_b sys_b rss_b <<<"$(side_times b)"
awk -v ok="$ok" -v s="$start" -v e="$end" -v ab="$(count a_to_b_out)" -v ba="$(count b_to_a_out)" \
  -v ua="$user_a" -v sa="$sys_a" -v ra="$rss_a" -v ub="$user_b" -v sb="$sys_b" -v rb="$rss_b" \
  -v size="$size" 'BEGIN {
    printf "ok=%d seconds=%.2f size=%d chars_a_to_b=%d chars_b_to_a=%d cpu_a=%.2f cpu_b=%.2f rss_a=%d rss_b=%d\n",
      ok, e - s - 0.3, size, ab, ba, ua + sa, ub + sb, ra, rb }'
