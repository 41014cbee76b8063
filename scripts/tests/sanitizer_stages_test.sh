#!/usr/bin/env bash
# scripts/test.sh gives each sanitizer stage its own sanitizer, whatever
# the command line asks of the plain stage, and hands every other setting
# of the command line to every stage. The script runs from a copy of its
# folder, beside stand-ins for the setup, cmake, ctest and setarch that
# only write down how they were called.
set -euo pipefail
source_root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/repo/scripts" "$work/bin"
cp "$source_root/scripts/test.sh" "$work/repo/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$work/repo/scripts/setup.sh"
printf '#!/bin/sh\necho "cmake $*" >>"$STAGES_LOG"\n' >"$work/bin/cmake"
printf '#!/bin/sh\necho "100%% tests passed, 0 tests failed out of 1"\n' >"$work/bin/ctest"
printf '#!/bin/sh\nshift 2\nexec "$@"\n' >"$work/bin/setarch"
chmod +x "$work/repo/scripts/"*.sh "$work/bin/"*

failures=0
# check ARGS... -- BUILD_DIR SANITIZER [BUILD_DIR SANITIZER ...]: runs the
# script with ARGS and checks the sanitizer each stage's configure ends up
# with (the last -DTESSALY_SANITIZE of its line: cmake keeps the last), and
# that the other settings reach every stage.
check() {
  local args=()
  while [ "$1" != -- ]; do args+=("$1"); shift; done
  shift
  local log="$work/log"
  : >"$log"
  if ! STAGES_LOG="$log" PATH="$work/bin:$PATH" TESSALY_SANITIZERS=all CMAKE_BUILD_PARALLEL_LEVEL=4 CI= \
    bash "$work/repo/scripts/test.sh" "${args[@]}" >"$work/out" 2>&1; then
    echo "FAIL: scripts/test.sh ${args[*]} failed:"
    cat "$work/out"
    failures=$((failures + 1))
    return
  fi
  while [ $# -gt 0 ]; do
    local dir="$1" want="$2"
    shift 2
    local line
    line=$(grep -E -- "^cmake -S \. -B $dir( |$)" "$log" || true)
    if [ -z "$line" ]; then
      echo "FAIL: ${args[*]}: no configure of $dir in:"
      cat "$log"
      failures=$((failures + 1))
      continue
    fi
    local got
    got=$(tr ' ' '\n' <<<"$line" | sed -n 's/^-DTESSALY_SANITIZE=//p' | tail -n 1)
    if [ "$got" != "$want" ]; then
      echo "FAIL: ${args[*]}: $dir configures with sanitizer '$got', not '$want': $line"
      failures=$((failures + 1))
    fi
    if ! grep -q -- "-DTESSALY_FULL_DEBUG_INFO=ON" <<<"$line"; then
      echo "FAIL: ${args[*]}: $dir does not get the other setting: $line"
      failures=$((failures + 1))
    fi
  done
}

check -DTESSALY_SANITIZE=address,undefined -DTESSALY_FULL_DEBUG_INFO=ON -- \
  build address,undefined build-asan address,undefined build-tsan thread
check -DTESSALY_FULL_DEBUG_INFO=ON -DTESSALY_SANITIZE=thread -- \
  build thread build-asan address,undefined build-tsan thread
check -DTESSALY_FULL_DEBUG_INFO=ON -- \
  build "" build-asan address,undefined build-tsan thread

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "every stage keeps its own sanitizer"
