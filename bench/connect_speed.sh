#!/usr/bin/env bash
# Speed of CONNECT in screen mode, measured in tmux:
#  1. `cat` of a 20 MB text file on a pty: host through CONNECT, against the
#     same `cat` run directly in a tmux window of the same size;
#  2. the CPU time an idle CONNECT uses in 10 seconds.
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

wait_file() {
  for _ in $(seq 1 1200); do [ -s "$1" ] && return 0; sleep 0.1; done
  echo "timed out waiting for $1" >&2; return 1
}

tm new-session -d -s direct -x 80 -y 25 "$work/timed-cat $work/text.txt $work/direct.ms; sleep 60"
wait_file "$work/direct.ms"
tm kill-session -t direct

tm new-session -d -s ours -x 80 -y 25 \
  "exec $bin --com1 'pty:$work/timed-cat $work/text.txt $work/ours.ms; sleep 60' connect"
wait_file "$work/ours.ms"
tm kill-session -t ours

echo "cat of 20 MB in tmux directly:    $(cat "$work/direct.ms") ms"
echo "cat of 20 MB through CONNECT:     $(cat "$work/ours.ms") ms"

# Idle CONNECT: CPU time (user + system) over 10 seconds.
tm new-session -d -s idle -x 80 -y 25 "exec $bin --com1 'pty:exec sleep 60' connect"
sleep 1
pid="$(tm list-panes -t idle -F '#{pane_pid}')"
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
before="$(ticks "$pid")"
sleep 10
after="$(ticks "$pid")"
hz="$(getconf CLK_TCK)"
echo "idle CONNECT, 10 s: $(awk -v d=$((after - before)) -v hz="$hz" 'BEGIN { printf "%.3f", d / hz }') s of CPU"
