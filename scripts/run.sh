#!/usr/bin/env bash
# Builds the project and runs the main command. Usage: scripts/run.sh [arguments for the main command...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
exec build/cli/talvo "$@"
