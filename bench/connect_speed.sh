#!/usr/bin/env bash
# Speed and memory of CONNECT in screen mode, measured in tmux:
#  1. `cat` of a 20 MB text file on a pty: host through CONNECT, against the
#     same `cat` run directly in a tmux window of the same size;
#  2. the peak resident memory (VmHWM) of that CONNECT once it has shown
#     the whole file, against the tmux server's after the direct `cat`;
#  3. the CPU time an idle CONNECT uses in 10 seconds.
# Usage: bench/connect_speed.sh [BUILD-DIR]   (default: build)
set -euo pipefail
build="${1:-build}"
bin="$(cd "$build" && pwd)/tolvar-ms"
[ -x "$bin" ] || { echo "no $bin: build first" >&2; exit 1; }
command -v tmux >/dev/null || { echo "tmux is needed" >&2; exit 1; }

work="$(mktemp -d)"
sock="tolvar-bench-$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
tm() { tmux -L "$sock" -f /dev/null "$@"; }

# 20 MB of 72-character lines.
awk 'BEGIN { for (i = 1; i * 73 <= 20971520; i++)
               printf "%08d the quick brown fox jumps over the lazy dog, again and again.\n", i }' \
  > "$work/text.txt"
echo "text: $(stat -c %s "$work/text.txt") bytes"

# The host measures its own cat: the time until the last byte went into the pty.
cat > "$work/timed-cat" <<'SH'
#!/bin/sh
s=$(date +%s%N); cat "$1"; e=$(date +%s%N)
echo $(( (e - s) / 1000000 )) > "$2"
SH
chmod +x "$work/timed-cat"

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hwm_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
# Waits until the process has used no CPU for half a second: it has shown
# everything that was sent.
wait_idle() {
  local last now
  last="$(ticks "$1")"
  for _ in $(seq 1 600); do
    sleep 0.5
    now="$(ticks "$1")"
    [ "$now" = "$last" ] && return 0
    last="$now"
  done
  echo "process $1 never went idle" >&2; return 1
}

wait_file() {
  for _ in $(seq 1 1200); do [ -s "$1" ] && return 0; sleep 0.1; done
  echo "timed out waiting for $1" >&2; return 1
}

tm new-session -d -s direct -x 80 -y 25 "$work/timed-cat $work/text.txt $work/direct.ms; sleep 60"
wait_file "$work/direct.ms"
server="$(tm display-message -p -t direct '#{pid}')"
wait_idle "$server"
tmux_kb="$(hwm_kb "$server")"
tm kill-session -t direct

tm new-session -d -s ours -x 80 -y 25 \
  "exec $bin --com1 'pty:$work/timed-cat $work/text.txt $work/ours.ms; sleep 60' connect"
wait_file "$work/ours.ms"
pid="$(tm list-panes -t ours -F '#{pane_pid}')"
wait_idle "$pid"
ours_kb="$(hwm_kb "$pid")"
tm kill-session -t ours

echo "cat of 20 MB in tmux directly:    $(cat "$work/direct.ms") ms"
echo "cat of 20 MB through CONNECT:     $(cat "$work/ours.ms") ms"
echo "peak RSS of the tmux server:      $tmux_kb kB"
echo "peak RSS of CONNECT:              $ours_kb kB"

# Idle CONNECT: CPU time (user + system) over 10 seconds.
tm new-session -d -s idle -x 80 -y 25 "exec $bin --com1 'pty:exec sleep 60' connect"
sleep 1
pid="$(tm list-panes -t idle -F '#{pane_pid}')"
before="$(ticks "$pid")"
sleep 10
after="$(ticks "$pid")"
hz="$(getconf CLK_TCK)"
echo "idle CONNECT, 10 s: $(awk -v d=$((after - before)) -v hz="$hz" 'BEGIN { printf "%.3f", d / hz }') s of CPU"
