#!/usr/bin/env bash
# Runs one fuzz target for a while: scripts/fuzz.sh TARGET SECONDS
# (TARGET as fuzz_connect or connect). Builds the targets with clang in
# build-fuzz/ first. New inputs go to build-fuzz/corpus-TARGET/, so the
# committed seeds in fuzz/corpus/TARGET/ stay as they are; an input that
# fails is kept as build-fuzz/TARGET-crash-... (or -timeout-, -leak-).
# The last line printed is the run's figures: executions and failures.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 2 ]; then
  echo "usage: scripts/fuzz.sh TARGET SECONDS" >&2
  exit 2
fi
target=$1
seconds=$2
case "$target" in fuzz_*) ;; *) target=fuzz_$target ;; esac
if [ ! -f "fuzz/${target#fuzz_}_fuzz.cpp" ]; then
  echo "no fuzz target $target (fuzz/${target#fuzz_}_fuzz.cpp)" >&2
  exit 2
fi
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTOLVAR_FUZZ=ON \
  -DTOLVAR_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target "$target" >/dev/null
mkdir -p "build-fuzz/corpus-$target"
log="build-fuzz/$target.log"
status=0
"build-fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
  -artifact_prefix="build-fuzz/$target-" "build-fuzz/corpus-$target" "fuzz/corpus/$target" \
  >"$log" 2>&1 || status=$?
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
crashes=$(find build-fuzz -maxdepth 1 \( -name "$target-crash-*" -o -name "$target-timeout-*" \
  -o -name "$target-leak-*" -o -name "$target-oom-*" \) | wc -l)
if [ "$status" -ne 0 ]; then
  tail -n 40 "$log" >&2
fi
echo "$target: ${runs:-0} executions in $seconds s, exit status $status, failing inputs kept: $crashes"
exit "$status"
