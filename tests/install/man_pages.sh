#!/usr/bin/env bash
# The manual pages render without a warning, and each names every option
# its program's --help lists; the tolvar-ms page is a reference of the commands
# and SET parameters the program itself lists.
# Usage: tests/install/man_pages.sh SOURCE-ROOT BUILD-DIR
set -euo pipefail
root=$1 build=$(cd "$2" && pwd)
failures=0
for prog in tolvar-ms quentaro; do
  page=$root/man/$prog.1
  warnings=$(groff -ww -man -Tutf8 -z "$page" 2>&1 || true)
  if [ -n "$warnings" ]; then
    echo "$page: groff warns:"
    echo "$warnings"
    failures=$((failures + 1))
  fi
  text=$(groff -man -Tascii -P-cbou "$page" 2>/dev/null)
  for opt in $("$build/$prog" --help | grep -o -- '--[a-z0-9-]*' | sort -u); do
    if ! grep -q -- "$opt" <<<"$text"; then
      echo "$page: $opt of $prog --help is not in the page"
      failures=$((failures + 1))
    fi
  done
done
# The tolvar-ms page is a reference: its sections, every command that
# HELP lists and every parameter that "set ?" lists, each as an entry of its
# section (hyphens aside, and a parameter's help word may be the start of
# its name: the help's HEATH-19 is heath19-emulation).
text=$(groff -man -Tascii -P-cbou "$root/man/tolvar-ms.1" 2>/dev/null)
for s in COMMANDS SET CONNECT "EXIT STATUS" ENVIRONMENT FILES; do
  grep -qx "$s" <<<"$text" || {
    echo "tolvar-ms.1: no $s section"
    failures=$((failures + 1))
  }
done
# The entry tags of a section: its lines indented by 7, hyphens taken out.
tags() { awk -v s="$1" '/^[A-Z]/ { on = ($0 == s) } on && /^       [^ ]/' <<<"$text" | tr -d '-'; }
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# Its exit status is not looked at: /dev/null is no line it can use.
asked() { (cd "$home" && HOME=$home "$build/tolvar-ms" --com1 /dev/null "$1" </dev/null 2>&1) || true; }
commands=$(asked help | tr '\t' '\n' | grep -xE '[A-Z]+' | tr 'A-Z' 'a-z')
parameters=$(asked 'set ?' | grep -v 'Tolvar-MS' | grep -oE '^[A-Z][A-Z0-9-]*' | tr 'A-Z' 'a-z' | tr -d '-')
[ "$(wc -w <<<"$commands")" -ge 20 ] && [ "$(wc -w <<<"$parameters")" -ge 20 ] || {
  echo "help and set ? gave too few words: '$commands' '$parameters'"
  failures=$((failures + 1))
}
command_tags=$(tags COMMANDS)
for c in $commands; do
  grep -qE "^       ([a-z]+, )?$c( |,|$)" <<<"$command_tags" || {
    echo "tolvar-ms.1: command $c has no entry under COMMANDS"
    failures=$((failures + 1))
  }
done
set_tags=$(tags SET)
for p in $parameters; do
  grep -qE "^       $p[a-z]*( |$)" <<<"$set_tags" || {
    echo "tolvar-ms.1: set $p has no entry under SET"
    failures=$((failures + 1))
  }
done
# Every escape command that CONNECT's "?" lists has an entry under CONNECT
# (alone, or beside another: "Q, R").
escapes=$( (cd "$home" && printf '\035?\035c' | HOME=$home timeout 20 "$build/tolvar-ms" \
  --no-init --com1 'pty:exec cat' connect 2>&1) | grep -oE '^ [A-Z0-9?]  [A-Z]' | cut -c2 || true)
[ "$(wc -w <<<"$escapes")" -ge 8 ] || {
  echo "the escape commands' help gave too few letters: '$escapes'"
  failures=$((failures + 1))
}
connect_tags=$(tags CONNECT)
for e in $escapes; do
  grep -qE "^       ([A-Z0-9], )?[$e]( |,|$)" <<<"$connect_tags" || {
    echo "tolvar-ms.1: escape command $e has no entry under CONNECT"
    failures=$((failures + 1))
  }
done
exit $((failures > 0))
