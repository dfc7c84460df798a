#!/usr/bin/env bash
# scripts/install-deps.sh on a machine that has nothing: it finds the
# package manager, asks only for what the step needs, by that manager's
# names, and without one it names the packages and stops.
# Usage: tests/install/install_deps.sh SOURCE-ROOT
set -euo pipefail
root=$1
bare=$(mktemp -d)
trap 'rm -rf "$bare"' EXIT
# A PATH with the shell and the few tools the script itself uses, and no
# compiler, cmake or anything else to find.
mkdir -p "$bare/bin"
for tool in bash env mktemp rm id cat sed; do ln -s "$(command -v "$tool")" "$bare/bin/$tool"; done
failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}
# expect STEP MANAGER WANTED UNWANTED: with a fake MANAGER on the PATH,
# --print names every package of WANTED and none of UNWANTED.
expect() {
  local step=$1 manager=$2 wanted=$3 unwanted=$4 out
  rm -f "$bare/bin/apt-get" "$bare/bin/dnf" "$bare/bin/pacman" "$bare/bin/zypper" "$bare/bin/apk"
  printf '#!/bin/sh\necho "the manager was run" >&2; exit 9\n' >"$bare/bin/$manager"
  chmod +x "$bare/bin/$manager"
  out=$(PATH=$bare/bin bash "$root/scripts/install-deps.sh" "$step" --print 2>&1) ||
    fail "$step with $manager: status $? ($out)"
  grep -q "the manager was run" <<<"$out" && fail "$step with $manager: --print ran $manager"
  for p in $wanted; do
    grep -qw -- "$p" <<<"$out" || fail "$step with $manager: $p not asked for: $out"
  done
  for p in $unwanted; do
    grep -qw -- "$p" <<<"$out" && fail "$step with $manager: $p asked for: $out"
  done
  return 0
}
expect run apt-get "build-essential cmake ninja-build libncurses-dev" \
  "libgtest-dev libgmock-dev libbenchmark-dev tmux clang groff-base"
expect run dnf "gcc-c++ make cmake ninja-build ncurses-devel" "gtest-devel tmux clang"
expect run pacman "base-devel cmake ninja ncurses" "gtest tmux clang"
expect run zypper "gcc-c++ make cmake ninja ncurses-devel" "gtest tmux clang"
expect run apk "build-base cmake samurai ncurses-dev" "gtest-dev tmux clang"
expect test apt-get "build-essential libgtest-dev libgmock-dev libbenchmark-dev tmux clang groff-base" ""
expect test dnf "gtest-devel gmock-devel google-benchmark-devel compiler-rt libasan" ""
expect fuzz pacman "clang compiler-rt" "gtest tmux"
# No manager: the packages are named (Debian's) and nothing is installed.
rm -f "$bare/bin/apt-get" "$bare/bin/dnf" "$bare/bin/pacman" "$bare/bin/zypper" "$bare/bin/apk"
status=0
out=$(PATH=$bare/bin bash "$root/scripts/install-deps.sh" run 2>&1) || status=$?
[ "$status" = 1 ] || fail "no manager: status $status, not 1"
grep -q "please install the packages" <<<"$out" && grep -qw "libncurses-dev" <<<"$out" ||
  fail "no manager: the packages are not named: $out"
# Where nothing is missing (here, what built these tests is there),
# --print says so rather than printing nothing.
out=$(bash "$root/scripts/install-deps.sh" run --print 2>&1) || fail "nothing missing: status $?"
grep -q "nothing is missing for 'run'" <<<"$out" || fail "nothing missing: --print said '$out'"
# A step it does not know is refused.
status=0
PATH=$bare/bin bash "$root/scripts/install-deps.sh" everything >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || fail "an unknown step: status $status, not 2"
exit $((failures > 0))
