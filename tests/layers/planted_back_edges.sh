#!/usr/bin/env bash
# The layer check fails on includes planted against the layer order, and
# names each one; the tree as it stands passes.
set -euo pipefail
src="$1"
check="$src/scripts/check-layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$check" "$src" >/dev/null || { echo "the source tree itself fails the check"; exit 1; }

status=0
# Each case: file, line to add, text the report must hold.
while IFS='|' read -r file line expect; do
  rm -rf "$work/tree"
  mkdir "$work/tree"
  for d in pc parser command settings files protocol terminal local printer_setup; do
    [ -d "$src/$d" ] && cp -r "$src/$d" "$work/tree/$d"
  done
  mkdir -p "$work/tree/$(dirname "$file")"
  echo "$line" >>"$work/tree/$file"
  if out=$("$check" "$work/tree" 2>&1); then
    echo "not caught: $line in $file"
    status=1
  elif ! grep -qF "$expect" <<<"$out"; then
    echo "caught without naming it: $line in $file"
    echo "$out"
    status=1
  fi
done <<'CASES'
protocol/packet_io.cpp|#include "command/program.h"|protocol/packet_io.cpp:
pc/key_definitions.cpp|#include "parser/comnd.h"|includes parser/comnd.h (layer 2) from layer 1
settings/settings_commands.cpp|#include "command/program.h"|(layer 8) from layer 3
files/transfer_displays.h|#include "protocol/transfer_state.h"|(layer 5) from layer 4
parser/comnd.cpp|#include "settings/status_text.h"|(layer 3) from layer 2
parser/take_stack.cpp|#include "command/program.h"|(layer 8) from layer 2
settings/settings.h|#include "pc/keys.h"|the settings block includes nothing
terminal/heath19.cpp|#include "pc/linux/signals.h"|pc/linux/ is the platform's own
files/transfer_displays.cpp|#include <termios.h>|system interfaces are reached through pc/
printer_setup/menu.cpp|#include "pc/keys.h"|printer_setup/ is a program of its own
CASES
exit $status
