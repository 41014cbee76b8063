#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The job count comes from the environment when given there.
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
# Paths under the checkout hash as relative ones, so a fresh clone in
# another folder reuses the compiler cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build -G Ninja -DTESSALY_TESTS=ON "$@"
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600
