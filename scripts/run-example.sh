#!/usr/bin/env bash
# Installs what is missing, builds the host program with the engine, BaseKit
# and TickKit, and runs the bundled example (or the script file given)
# through it. Extra arguments go to tessaly-run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The job count comes from the environment when given there; paths under the
# checkout hash as relative ones, so a fresh clone reuses the compiler cache.
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build -G Ninja -DTESSALY_TESTS=ON >/dev/null
cmake --build build -j"$jobs" --target tessaly-run TrialCore Quill BaseKit TickKit
script="${1:-examples/first/first.qzs}"
shift || true
exec build/bin/tessaly-run "$@" "$script"
