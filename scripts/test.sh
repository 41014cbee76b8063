#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
# The sanitizer stages to run (see below). Every test under the sanitizers
# costs a cold run about as much time again as the rest: on four cores or
# more that is every test, on fewer (where a cold run would take over an
# hour) the quick stage, unless asked for otherwise.
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
if [ -z "${TESSALY_SANITIZERS:-}" ]; then
  if [ "$jobs" -ge 4 ]; then TESSALY_SANITIZERS=all; else TESSALY_SANITIZERS=quick; fi
fi
case "${TESSALY_SANITIZERS}" in
  quick | all | none) ;;
  *)
    echo "test: TESSALY_SANITIZERS is quick, all or none, not '${TESSALY_SANITIZERS}'" >&2
    exit 2
    ;;
esac
scripts/setup.sh
# A cold run needs about 6 GiB (10 with every test under the sanitizers):
# the build, the sanitizer builds and the compiler cache. On a fuller disk
# the linker dies with a bus error or "No space left on device" halfway
# through; say so first, where it is read.
need_gib=6
if [ "${TESSALY_SANITIZERS}" = all ]; then need_gib=10; fi
free_kib=$(df -Pk . | awk 'NR == 2 { print $4 }')
if [ "${free_kib:-0}" -lt $((need_gib * 1024 * 1024)) ]; then
  echo "test: warning: only $((free_kib / 1024)) MiB free on this disk; a cold run needs about ${need_gib} GiB" >&2
fi
# Paths under the checkout hash as relative ones, so a fresh clone in
# another folder reuses the compiler cache (ccache keeps it in
# ~/.cache/ccache unless CCACHE_DIR says otherwise).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
# In CI a compiler warning fails the build, so that none comes back.
strict=()
if [ -n "${CI:-}" ]; then strict=(-DTESSALY_WERROR=ON); fi
# Tests labelled "realtime" measure against the host's real clock: they run
# after the rest, two at a time at most and alone on fewer than eight cores,
# so that a busy suite beside them cannot skew what they measure.
realtime_jobs=$((jobs >= 8 ? 2 : 1))
# Every stage runs whatever an earlier one gave, so that one flaky test in a
# sanitizer stage cannot hide what the next stage would have found; the
# results come together at the end, and the command fails if any failed.
stage_names=()
stage_results=()
passed_total=0
failed_total=0
# Runs one ctest pass and adds its counts to the totals.
ctest_pass() {
  local log status=0
  log="$(mktemp)"
  "$@" 2>&1 | tee "$log" || status=$?
  local line
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -n "$line" ]; then
    local failed total
    failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
    passed_total=$((passed_total + total - failed))
    failed_total=$((failed_total + failed))
  fi
  rm -f "$log"
  return "$status"
}
run_tests() {
  local failed=0
  ctest_pass "$@" --output-on-failure --timeout 600 --no-tests=ignore -LE realtime -j"$jobs" || failed=1
  ctest_pass "$@" --output-on-failure --timeout 600 --no-tests=ignore -L realtime -j"$realtime_jobs" || failed=1
  return "$failed"
}
# stage NAME BUILD_DIR CONFIGURE_ARGS... -- BUILD_TARGET_ARGS... -- TEST_COMMAND...
stage() {
  local name="$1" dir="$2"
  shift 2
  local configure=() targets=()
  while [ "$1" != -- ]; do configure+=("$1"); shift; done
  shift
  while [ "$1" != -- ]; do targets+=("$1"); shift; done
  shift
  local result=passed
  echo "test: stage ${name}"
  if ! cmake -S . -B "$dir" -G Ninja -DTESSALY_TESTS=ON "${configure[@]}"; then
    result="failed (configure)"
  elif ! cmake --build "$dir" -j"$jobs" "${targets[@]}"; then
    result="failed (build)"
  elif ! run_tests "$@"; then
    result="failed (tests)"
  fi
  stage_names+=("$name")
  stage_results+=("$result")
  echo "test: stage ${name}: ${result}"
}
stage plain build "${strict[@]}" "$@" -- -- ctest --test-dir build

# The sanitizer stages take what was asked on the command line except a
# sanitizer: each keeps its own (a -DTESSALY_SANITIZE=address,undefined
# that builds the plain stage under those sanitizers must not make the
# thread-sanitizer stage an address-sanitizer build, which its tests would
# pass without checking a single race).
own=()
skip_next=0
for arg in "$@"; do
  if [ "$skip_next" = 1 ]; then
    skip_next=0
    case "$arg" in TESSALY_SANITIZE=* | TESSALY_SANITIZE:*=*) continue ;; esac
    own+=(-D "$arg")
    continue
  fi
  case "$arg" in
    -DTESSALY_SANITIZE=* | -DTESSALY_SANITIZE:*=*) ;;
    -D) skip_next=1 ;;
    *) own+=("$arg") ;;
  esac
done
if [ "$skip_next" = 1 ]; then own+=(-D); fi

# The sanitizer stages, in builds of their own; undefined behaviour fails a
# test like a memory error does, and leaks inside system libraries are
# suppressed (scripts/lsan.supp), as are races inside them (scripts/tsan.supp).
# TESSALY_SANITIZERS chooses how much:
# - quick (the default below four cores): the tests labelled "sanitize" once
#   more under the address and undefined-behaviour sanitizers, with only their
#   programs compiled: the engine's, BaseKit's and the threaded or
#   outside-input libraries' below the display (the platform layer, the
#   presentation target, the Tempra driver with its simulator);
# - all (the default on four cores or more): every test under the address
#   and undefined-behaviour sanitizers, then the threaded parts' tests
#   (labelled "tsan") under the thread sanitizer;
# - none: no sanitizer stage.
echo "test: sanitizer stages: ${TESSALY_SANITIZERS}"
asan_env=(UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0")
case "${TESSALY_SANITIZERS}" in
  quick)
    stage "address and undefined-behaviour sanitizers (quick)" build-asan \
      -DTESSALY_SANITIZE=address,undefined "${strict[@]}" "${own[@]}" -- --target sanitize-tests -- \
      env "${asan_env[@]}" ctest --test-dir build-asan -L sanitize
    ;;
  all)
    stage "address and undefined-behaviour sanitizers" build-asan \
      -DTESSALY_SANITIZE=address,undefined "${strict[@]}" "${own[@]}" -- -- \
      env "${asan_env[@]}" ctest --test-dir build-asan
    # Without address-space randomisation, so that a kernel with many
    # random bits cannot put a mapping where the thread sanitizer's
    # shadow must go.
    stage "thread sanitizer" build-tsan \
      -DTESSALY_SANITIZE=thread "${strict[@]}" "${own[@]}" -- --target tsan-tests -- \
      env TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp halt_on_error=1 second_deadlock_stack=1" \
      setarch "$(uname -m)" -R ctest --test-dir build-tsan -L tsan
    ;;
esac

echo
echo "test: results of every stage"
status=0
for i in "${!stage_names[@]}"; do
  echo "test:   ${stage_names[$i]}: ${stage_results[$i]}"
  if [ "${stage_results[$i]}" != passed ]; then status=1; fi
done
echo "${passed_total} passed, ${failed_total} failed"
exit "$status"
