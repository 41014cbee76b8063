#!/usr/bin/env bash
# Installs what is missing, builds the host program with the engine, BaseKit
# and TickKit, and runs the bundled example (or the script file given)
# through it. Extra arguments go to tessaly-run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DTESSALY_TESTS=ON >/dev/null
cmake --build build -j"$(nproc)" --target tessaly-run TrialCore Quill BaseKit TickKit
script="${1:-examples/first/first.qzs}"
shift || true
exec build/bin/tessaly-run "$@" "$script"
