#!/usr/bin/env bash
# One file transfer through the line relay, by Tolvar-MS (SEND and RECEIVE)
# or, for reference, by XMODEM (sx/rx) or ZMODEM (sz/rz) from lrzsz.
# Usage: bench/transfer.sh BUILD-DIR PROGRAM FILE BAUD CORRUPT [CHECK] [SEED]
#   PROGRAM  tolvar, xmodem or zmodem
#   BAUD     the relay's pace (0: unpaced); pty: no relay, a bare
#            pseudo-terminal pair, sender on the master: Tolvar-MS's sender
#            runs the receiver as its pty: host, which opens the slave by
#            its name; pty-stdio: the same with the receiver on --com1 -.
#            lrzsz's are joined by bench/pty_pair.py (both forms the same)
#   CORRUPT  the share of bytes the relay changes, both ways (0 for none)
#   CHECK    Tolvar-MS's block-check type, 1 to 3 (default 1)
#   SEED     the relay's seed (default 1)
# RECEIVE_SET in the environment adds SET commands to Tolvar-MS's receiver
# ("set receive packet-length 40"); LIMIT the seconds either side may take.
# Prints one line of key=value: ok (1 when the file arrived whole), seconds
# (the sender's elapsed time: the file is complete when the sender ends,
# while a receiver may go on waiting, as rz waits some 30 s for a last "OO"
# that sz has flushed away; the run itself waits for both),
# chars_a_to_b, chars_b_to_a (0 on a bare pair), for each side cpu_*
# (seconds) and rss_* (peak KiB), and packets (Tolvar-MS's sender's count,
# 0 for the others).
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

if [ "${baud%-stdio}" = pty ]; then
  pair="$(dirname "$0")/pty_pair.py"
  if [ "$corrupt" != 0 ]; then echo "a bare pair has no faults" >&2; exit 2; fi
else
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
fi

# Each side's command for /bin/sh, with @LINE@ where its line goes.
set_cmds="set timer on, set send timeout 2, set block-check-type $check"
case "$program" in
  tolvar)
    send="$build/tolvar-ms --com1 @LINE@ '$set_cmds, send $name'"
    receive="$build/tolvar-ms --com1 @LINE@ '$set_cmds${RECEIVE_SET:+, $RECEIVE_SET}, receive'"
    ;;
  xmodem) send="sx -q -X $name" receive="rx -q -X $name" ;;
  zmodem) send="sz -q $name" receive="rz -q -y" ;;
  *)
    echo "unknown program $program" >&2
    exit 2
    ;;
esac
# side SIDE COMMAND [LINE]: the command run in the side's directory, timed,
# its console (or messages) in out_SIDE. Without LINE the line is standard
# input and output; an lrzsz program on a relay line gets it raw, with no
# flow control, as standard input and output.
side() {
  local dir="$work/$1" cmd="$2" line="${3:-}" prefix="" out="2>$work/out_$1"
  if [ "$program" = tolvar ]; then
    cmd="${cmd/@LINE@/${line:--}}"
    [ -n "$line" ] && out=">$work/out_$1 2>&1"
  elif [ -n "$line" ]; then
    prefix="stty raw -echo -ixon -ixoff <$line && "
    cmd="$cmd <$line >$line"
  fi
  echo "${prefix}cd $dir && HOME=$dir exec timeout --foreground $limit /usr/bin/time -f '%e %U %S %M' \\
    -o $work/time_$1 $cmd $out"
}

start=$(date +%s.%N)
if [ "${baud%-stdio}" = pty ] && [ "$program" = tolvar ]; then
  # As a user joins two Tolvar-MS with no line between: the sender runs the
  # receiver as its pty: host, which opens its terminal by name (pty) or
  # takes it on --com1 - (pty-stdio). The sender hangs its host up as it
  # ends, so the timing ignores SIGHUP; the sender's time limit ends both.
  {
    echo "trap '' HUP"
    if [ "$baud" = pty ]; then
      # fd 3 holds the terminal while the receiver opens it again.
      echo 'line=$(tty) && exec 3<&0 </dev/null'
      side b "$receive" '$line'
    else
      side b "$receive"
    fi
  } | sed 's/timeout --foreground [0-9]* //' >"$work/receiver.sh"
  sh -c "$(side a "$send" "'pty:exec sh $work/receiver.sh'")" </dev/null >/dev/null 2>&1 || true
  settle=0
elif [ "${baud%-stdio}" = pty ]; then
  python3 "$pair" "$(side a "$send")" "$(side b "$receive")" </dev/null || true
  settle=0
else
  sh -c "$(side b "$receive" "$line_b")" </dev/null >/dev/null 2>&1 &
  receiver=$!
  sleep 0.3
  sh -c "$(side a "$send" "$line_a")" </dev/null >/dev/null 2>&1 || true
  wait "$receiver" || true
  settle=0.3
fi
received="$work/b/$name"
end=$(date +%s.%N)
if [ -n "$relay_pid" ]; then
  kill -TERM "$relay_pid" 2>/dev/null || true
  wait "$relay_pid" 2>/dev/null || true
  relay_pid=""
fi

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
packets=$(sed -n 's/.*Completed, packets: \([0-9]*\).*/\1/p' "$work/out_a" 2>/dev/null | tail -1)
packets=${packets:-0}
read -r elapsed_a user_a sys_a rss_a <<<"$(side_times a)"
read -r _ user_b sys_b rss_b <<<"$(side_times b)"
awk -v ok="$ok" -v s="$start" -v e="$end" -v ab="$(count a_to_b_out)" -v ba="$(count b_to_a_out)" \
  -v ua="$user_a" -v sa="$sys_a" -v ra="$rss_a" -v ub="$user_b" -v sb="$sys_b" -v rb="$rss_b" \
  -v size="$size" -v settle="$settle" -v packets="$packets" -v ea="${elapsed_a:-0}" 'BEGIN {
    seconds = ea > 0 ? ea : e - s - settle
    printf "ok=%d seconds=%.2f size=%d chars_a_to_b=%d chars_b_to_a=%d cpu_a=%.2f cpu_b=%.2f rss_a=%d rss_b=%d packets=%d\n",
      ok, seconds, size, ab, ba, ua + sa, ub + sb, ra, rb, packets }'
