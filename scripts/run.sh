#!/usr/bin/env bash
# Builds Tolvar-MS and QUENTARO into build/ and starts Tolvar-MS.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DTOLVAR_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)"
exec build/tolvar-ms "$@"
