#!/usr/bin/env bash
# Builds everything and runs every test. Usage: scripts/test.sh [build-folder] [extra CMake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
build="${1:-build}"
shift || true
cmake -S . -B "$build" -G Ninja "$@"
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300
