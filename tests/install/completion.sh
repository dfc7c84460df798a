#!/usr/bin/env bash
# The bash completions, driven as bash drives them: a line typed so far and
# what a TAB offers.
# Usage: tests/install/completion.sh SOURCE-ROOT
set -uo pipefail
cd "$1"
source completions/tolvar-ms
source completions/quentaro
compopt() { :; }
failures=0
offers() {  # offers FUNCTION LINE EXPECTED
  COMP_LINE=$2 COMP_POINT=${#2}
  COMPREPLY=()
  "$1"
  local got="${COMPREPLY[*]}"
  if [ "$got" != "$3" ]; then
    echo "[$2] offers [$got], not [$3]"
    failures=$((failures + 1))
  fi
}
offers _tolvar_ms "tolvar-ms --c" "--com1 --com2"
offers _tolvar_ms "tolvar-ms --com2 tc" "tcp: tcp-listen:"
offers _tolvar_ms "tolvar-ms --com1 p" "pty:"
offers _tolvar_ms "tolvar-ms --com1 tcp:host:" ""
offers _tolvar_ms "tolvar-ms --com1 /dev/nul" "/dev/null"
offers _tolvar_ms "tolvar-ms --com1 - --pr" "--printer"
offers _tolvar_ms "tolvar-ms --com1 - rec" "receive"
offers _tolvar_ms "tolvar-ms h" "hangup help"
offers _tolvar_ms "tolvar-ms --drive C" ""
# After --com1, the lines the program lists (a stand-in program here).
stand_in=$(mktemp -d)
trap 'rm -rf "$stand_in"' EXIT
cat >"$stand_in/tolvar-ms" <<'LIST'
#!/bin/sh
[ "$1" = --list ] && printf '%s\n' '/dev/serial/by-id/usb-FTDI_A1-if00-port0 -> /dev/ttyUSB0' /dev/ttyUSB0 /dev/ttyS0
LIST
chmod +x "$stand_in/tolvar-ms"
PATH=$stand_in:$PATH offers _tolvar_ms "tolvar-ms --com1 " \
    "pty: tcp: tcp-listen: - /dev/serial/by-id/usb-FTDI_A1-if00-port0 /dev/ttyUSB0 /dev/ttyS0"
PATH=$stand_in:$PATH offers _tolvar_ms "tolvar-ms --com2 -" "-"
offers _quentaro "quentaro --" "--printer --help --version"
offers _quentaro "quentaro --printer /dev/nul" "/dev/null"
exit $((failures > 0))
