#!/usr/bin/env bash
# Builds everything and runs every test: once in build/ and once in
# build-asan/ with AddressSanitizer and UndefinedBehaviorSanitizer; runs the
# short soak (scripts/soak.sh --short); then builds the fuzz targets with clang in build-fuzz/ and runs each for a few
# seconds over its seed corpus in fuzz/corpus/TARGET/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4

cmake -S . -B build -G Ninja -DTOLVAR_TESTS=ON -DTOLVAR_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DTOLVAR_TESTS=ON -DTOLVAR_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

# The short soak: transfers and a server over the line relay's seeded faults.
scripts/soak.sh --short

cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTOLVAR_FUZZ=ON \
  -DTOLVAR_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$jobs"
# New inputs go to a scratch directory, so the committed seeds stay as they are.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for source in fuzz/*_fuzz.cpp; do
  name=$(basename "$source" _fuzz.cpp)
  target=fuzz_$name
  if [ ! -d "fuzz/corpus/$target" ]; then
    echo "fuzz target $target has no seed corpus in fuzz/corpus/$target" >&2
    exit 1
  fi
  mkdir -p "$scratch/$target"
  # A failing input is kept as build-fuzz/crash-TARGET-... (or timeout-, leak-).
  if ! "build-fuzz/$target" -max_total_time=4 -timeout=10 -artifact_prefix="build-fuzz/$target-" \
    "$scratch/$target" "fuzz/corpus/$target" >"$scratch/$target.log" 2>&1; then
    cat "$scratch/$target.log" >&2
    echo "fuzz target $target failed" >&2
    exit 1
  fi
  echo "fuzz target $target: no failure in 4 seconds"
done
echo "All tests passed."
