#!/usr/bin/env bash
# Builds `quill` and the bench host (with -DTESSALY_BENCH=ON) in a build folder of its own, then times
# the speed programs under Quill, lua5.4 and python3 and prints the ratios.
# Usage: bench/quill/run.sh [BUILD_DIR] [compare.py options]   (BUILD_DIR defaults to build-bench)
# With QUILL_BENCH_NO_BUILD=1 it expects the programs already built in BUILD_DIR/bin.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build-bench}"
shift || true

if [ "${QUILL_BENCH_NO_BUILD:-0}" != 1 ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DTESSALY_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build" --target quill quill_bench_host quill_call_bench -j "${JOBS:-4}" >/dev/null
fi

command -v lua5.4 >/dev/null || { echo "run.sh: lua5.4 is missing (scripts/setup.sh installs it)" >&2; exit 1; }

/usr/bin/python3 "$here/compare.py" "$build/bin" "$@"
echo
echo "One script call into a module against a direct C++ call:"
"$build/bin/quill_call_bench" --benchmark_min_time=0.5
