#!/usr/bin/env bash
# Runs each fuzz target for a fixed time over its seeds (corpus/<name>/, never written to); what it finds new
# goes to a scratch corpus under the build folder, a crash's input to <build>/fuzz/artifacts/. Fails at the first
# target that crashes, leaks, hangs or finds a round-trip mismatch.
# Usage: fuzz/run.sh [build-folder] [seconds per target] [target names without _fuzz...]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-fuzz}"
seconds="${2:-30}"
shift 2 || shift $#
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
artifacts="$build/fuzz/artifacts"
mkdir -p "$artifacts" "$build/fuzz/tmp"
# The targets' simulated processes make their sandboxes here; one that crashed leaves its sandbox behind.
export TMPDIR="$(cd "$build/fuzz/tmp" && pwd)"
for name in "${targets[@]}"; do
  binary="$build/fuzz/${name}_fuzz"
  [ -x "$binary" ] || { echo "fuzz: no target $binary (build it with: cmake --build $build --target talvo_fuzzers)"; exit 1; }
  scratch="$build/fuzz/found/$name"
  mkdir -p "$scratch"
  echo "fuzz: $name for ${seconds}s"
  "$binary" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 -max_len=16384 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name-" "$scratch" "fuzz/corpus/$name" 2>"$build/fuzz/$name.log" || {
    tail -n 60 "$build/fuzz/$name.log"
    echo "fuzz: $name failed; the input is in $artifacts/"
    exit 1
  }
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$build/fuzz/$name.log" | tr '\n' ' '
  echo
done
