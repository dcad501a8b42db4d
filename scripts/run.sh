#!/usr/bin/env bash
# Builds the project and runs the main command. Usage: scripts/run.sh [arguments for talvo-sim...]
# Without arguments it runs `talvo-sim demo`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target talvo-sim
if [ "$#" -eq 0 ]; then set -- demo; fi
exec build/cli/talvo-sim "$@"
