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
offers _quentaro "quentaro --" "--printer --help --version"
offers _quentaro "quentaro --printer /dev/nul" "/dev/null"
exit $((failures > 0))
