#!/usr/bin/env bash
# The manual pages render without a warning, and each names every option
# its program's --help lists.
# Usage: tests/install/man_pages.sh SOURCE-ROOT BUILD-DIR
set -euo pipefail
root=$1 build=$2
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
exit $((failures > 0))
