#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# A cold run needs about 6 GiB: the build, the sanitizer build and the
# compiler cache. On a fuller disk the linker dies with a bus error or "No
# space left on device" halfway through; say so first, where it is read.
free_kib=$(df -Pk . | awk 'NR == 2 { print $4 }')
if [ "${free_kib:-0}" -lt $((6 * 1024 * 1024)) ]; then
  echo "test: warning: only $((free_kib / 1024)) MiB free on this disk; a cold run needs about 6 GiB" >&2
fi
# The job count comes from the environment when given there.
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
# Paths under the checkout hash as relative ones, so a fresh clone in
# another folder reuses the compiler cache (ccache keeps it in
# ~/.cache/ccache unless CCACHE_DIR says otherwise).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
# In CI a compiler warning fails the build, so that none comes back.
strict=()
if [ -n "${CI:-}" ]; then strict=(-DTESSALY_WERROR=ON); fi
cmake -S . -B build -G Ninja -DTESSALY_TESTS=ON "${strict[@]}" "$@"
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600

# The tests labelled "sanitize" once more, in a build of their own with the
# address and undefined-behaviour sanitizers; only their programs are
# compiled. They are the engine's, BaseKit's and the threaded or outside-input
# libraries' below the display: the platform layer, the presentation target
# and the Tempra driver with its simulator. Undefined behaviour fails the test like a memory
# error does; leaks inside system libraries are suppressed (scripts/lsan.supp).
cmake -S . -B build-asan -G Ninja -DTESSALY_TESTS=ON -DTESSALY_SANITIZE=address,undefined "$@"
cmake --build build-asan -j"$jobs" --target sanitize-tests
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0" \
  ctest --test-dir build-asan -L sanitize --output-on-failure -j"$jobs" --timeout 600
