#!/usr/bin/env bash
# Checks the include graph of the product sources against the layer order:
#
#   1 pc/          platform, serial driver, console, video, keys (pc/linux/)
#   2 parser/      the keyword parser and what feeds it: command_line,
#                  comnd, keyword_table, input_source, take_stack, macros,
#                  and run_outcome (what a command came to)
#   3 settings/    settings block, SET, SHOW, STATUS, SET KEY / SHOW KEY
#   4 files/       the transfer's file logic and the transfer display
#   5 protocol/    packets, PacketIo, sender, receiver, server, remote
#   6 terminal/    CONNECT, emulator, mode line, log, printer echo, roll-back
#   7 local/       LOCAL, DELETE, DIRECTORY, SPACE, RUN, PUSH
#   8 command/     the program: main.cpp, program.*, top_level.cpp,
#                  source_commands.cpp, options.*
#
# A file includes only from its own layer and those before it. Besides:
# - settings/settings.h, the settings block every layer reads, includes
#   nothing of the project, and may be included from every layer;
# - pc/linux/ is included only from pc/ and command/main.cpp;
# - system headers for terminals, lines, processes and directories appear
#   only in pc/ (and in printer_setup/, the separate program);
# - printer_setup/ includes nothing of Tolvar-MS.
# tests/, bench/, fuzz/ and tools/ are not checked.
#
# Usage: scripts/check-layers.sh [SOURCE-ROOT]. Prints each offending
# include and exits 1 when there is one.
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"

# The layer of a project path, or nothing for paths outside the layers.
layer_of() {
  case "$1" in
    settings/settings.h) echo 0 ;;
    command/*) echo 8 ;;
    pc/*) echo 1 ;;
    parser/*) echo 2 ;;
    settings/*) echo 3 ;;
    files/*) echo 4 ;;
    protocol/*) echo 5 ;;
    terminal/*) echo 6 ;;
    local/*) echo 7 ;;
    *) echo "" ;;
  esac
}

# Headers of the platform kind: only pc/ may use them.
system_header_pattern='^(termios|unistd|poll|fcntl|dirent|signal|pty|spawn|curses|ncurses|ncursesw/.*|term|sys/.*|linux/.*|asm/.*)\.h$'

failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}

while IFS= read -r file; do
  from=$(layer_of "$file")
  while IFS= read -r line; do
    number=${line%%:*}
    text=${line#*:}
    if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      target=${BASH_REMATCH[1]}
      [[ $target == */* ]] || target="$(dirname "$file")/$target"
      if [[ $file == printer_setup/* ]]; then
        [[ $target == printer_setup/* ]] ||
          fail "$file:$number: includes $target: printer_setup/ is a program of its own"
        continue
      fi
      if [[ $file == settings/settings.h ]]; then
        fail "$file:$number: includes $target: the settings block includes nothing of the project"
        continue
      fi
      if [[ $target == pc/linux/* && $file != pc/* && $file != command/main.cpp ]]; then
        fail "$file:$number: includes $target: pc/linux/ is the platform's own"
        continue
      fi
      to=$(layer_of "$target")
      [[ -z $to ]] && continue
      if ((to > from)); then
        fail "$file:$number: includes $target (layer $to) from layer $from"
      fi
    elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
      header=${BASH_REMATCH[1]}
      if [[ $file != pc/* && $file != printer_setup/* && $header =~ $system_header_pattern ]]; then
        fail "$file:$number: includes <$header>: system interfaces are reached through pc/"
      fi
    fi
  done < <(grep -n '#[[:space:]]*include' "$file" || true)
done < <(find pc parser command settings files protocol terminal local printer_setup \
  -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | sort)

if ((failures > 0)); then
  echo "check-layers: $failures include(s) against the layer order"
  exit 1
fi
echo "check-layers: the includes follow the layer order"
