#!/usr/bin/env bash
# Runs one fuzz target:
#   scripts/fuzz.sh TARGET SECONDS              for a while, one process
#   scripts/fuzz.sh TARGET --runs N [--jobs J]  until N executions in all,
#                                               shared out over J processes
# (TARGET as fuzz_connect or connect). Builds the targets with clang in
# build-fuzz/ first (TOLVAR_FUZZ_BUILD names another directory). New inputs
# go to build-fuzz/corpus-TARGET/, so the committed seeds in
# fuzz/corpus/TARGET/ stay as they are; an input that fails is kept as
# build-fuzz/TARGET-crash-... (or -timeout-, -leak-, -oom-). The processes
# run at nice 10; their logs go to build-fuzz/logs-TARGET.*/. The last line printed is the run's figures: executions,
# failing inputs and sanitizer reports.
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
  echo "usage: scripts/fuzz.sh TARGET SECONDS | scripts/fuzz.sh TARGET --runs N [--jobs J]" >&2
  exit 2
}
[ $# -ge 2 ] || usage
target=$1
shift
seconds=
runs=
jobs=1
if [ "$1" = --runs ]; then
  [ $# -ge 2 ] || usage
  runs=$2
  shift 2
  if [ $# -gt 0 ]; then
    [ $# -eq 2 ] && [ "$1" = --jobs ] || usage
    jobs=$2
  fi
  [[ "$runs" =~ ^[1-9][0-9]*$ && "$jobs" =~ ^[1-9][0-9]*$ ]] || usage
else
  [ $# -eq 1 ] && [[ "$1" =~ ^[1-9][0-9]*$ ]] || usage
  seconds=$1
fi
case "$target" in fuzz_*) ;; *) target=fuzz_$target ;; esac
if [ ! -f "fuzz/${target#fuzz_}_fuzz.cpp" ]; then
  echo "no fuzz target $target (fuzz/${target#fuzz_}_fuzz.cpp)" >&2
  exit 2
fi
build=${TOLVAR_FUZZ_BUILD:-build-fuzz}
cores=$(nproc)
[ "$cores" -gt 4 ] && cores=4
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTOLVAR_FUZZ=ON \
  -DTOLVAR_FUZZ_SANITIZE=ON -DTOLVAR_TESTS=OFF >/dev/null
cmake --build "$build" -j "$cores" --target "$target" >/dev/null
build=$(cd "$build" && pwd)
seeds=$(pwd)/fuzz/corpus/$target
mkdir -p "$build/corpus-$target"
# Each run's logs in a directory of their own (libFuzzer's jobs write
# fuzz-N.log in the working directory), so that runs of one target can
# go on side by side.
logs=$(mktemp -d "$build/logs-$target.XXXXXX")
flags=(-timeout=10 -print_final_stats=1 -artifact_prefix="$build/$target-")
start=$(date +%s)
status=0
if [ -n "$seconds" ]; then
  (cd "$logs" && exec nice -n 10 "$build/$target" -max_total_time="$seconds" "${flags[@]}" \
    "$build/corpus-$target" "$seeds" >fuzz-0.log 2>&1) || status=$?
else
  # Every job runs its share to the end; libFuzzer's jobs share new inputs
  # through the first corpus directory.
  share=$(((runs + jobs - 1) / jobs))
  if [ "$jobs" -eq 1 ]; then
    (cd "$logs" && exec nice -n 10 "$build/$target" -runs="$share" "${flags[@]}" \
      "$build/corpus-$target" "$seeds" >fuzz-0.log 2>&1) || status=$?
  else
    (cd "$logs" && exec nice -n 10 "$build/$target" -runs="$share" -jobs="$jobs" \
      -workers="$jobs" "${flags[@]}" "$build/corpus-$target" "$seeds" >main.log 2>&1) ||
      status=$?
  fi
fi
elapsed=$(($(date +%s) - start))
executed=$(cat "$logs"/fuzz-*.log | sed -n 's/^stat::number_of_executed_units: *//p' |
  awk '{ n += $1 } END { print n + 0 }')
failing=$(find "$build" -maxdepth 1 -newermt "@$start" \( -name "$target-crash-*" \
  -o -name "$target-timeout-*" -o -name "$target-leak-*" -o -name "$target-oom-*" \) | wc -l)
reports=$(cat "$logs"/fuzz-*.log | grep -c -E 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' ||
  true)
# A job that stopped on a failing input ends its log with the input's name.
if [ "$status" -ne 0 ] || [ "$failing" -ne 0 ] || [ "$reports" -ne 0 ]; then
  [ "$status" -ne 0 ] || status=1
  for log in "$logs"/fuzz-*.log; do
    grep -q -E 'ERROR: |runtime error:|Test unit written' "$log" && tail -n 40 "$log" >&2
  done
fi
echo "$target: $executed executions in $elapsed s ($jobs jobs), failing inputs kept: $failing," \
  "sanitizer reports: $reports, exit status $status (logs in ${logs#"$(pwd)/"})"
exit "$status"
