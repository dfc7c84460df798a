#!/usr/bin/env bash
# scripts/run.sh on a build directory of its own kind: one made by the
# plain build with another generator (no build.ninja) is built as it is,
# never configured again with Ninja (which cmake refuses for a directory
# made with another generator); a directory with nothing in it is
# configured first. cmake, ninja and the program are stand-ins that log
# how they were run.
# Usage: tests/install/run_script.sh SOURCE-ROOT
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}
mkdir -p "$work/src/scripts" "$work/bin"
cp "$root/scripts/run.sh" "$root/scripts/install-deps.sh" "$work/src/scripts/"
for tool in cmake ninja; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/log"\n' "$tool" "$work" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
program() {
  mkdir -p "$work/src/build"
  printf '#!/bin/sh\necho "program $*" >>"%s/log"\n' "$work" >"$work/src/build/tolvar-ms"
  chmod +x "$work/src/build/tolvar-ms"
}
# A directory the plain build made with Unix Makefiles.
program
touch "$work/src/build/CMakeCache.txt" "$work/src/build/Makefile"
PATH=$work/bin:$PATH bash "$work/src/scripts/run.sh" --version >/dev/null 2>&1 ||
  fail "a Makefiles build: run.sh failed: $(cat "$work/log" 2>/dev/null)"
grep -q -- "-G Ninja" "$work/log" && fail "a Makefiles build was configured again: $(cat "$work/log")"
grep -q "^cmake --build build" "$work/log" || fail "a Makefiles build was not built: $(cat "$work/log")"
grep -q "^program --version" "$work/log" || fail "a Makefiles build: not started: $(cat "$work/log")"
# No build directory yet: configured with Ninja, then built.
rm -rf "$work/src/build" "$work/log"
program
PATH=$work/bin:$PATH bash "$work/src/scripts/run.sh" --version >/dev/null 2>&1 ||
  fail "a first run: run.sh failed: $(cat "$work/log" 2>/dev/null)"
grep -q -- "-G Ninja" "$work/log" || fail "a first run was not configured: $(cat "$work/log")"
grep -q "^cmake --build build" "$work/log" || fail "a first run was not built: $(cat "$work/log")"
exit $((failures > 0))
