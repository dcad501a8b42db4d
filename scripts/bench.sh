#!/usr/bin/env bash
# Builds the benchmarks in Release, runs every one, and prints each figure beside its floor as a ratio with the goal
# it must hold, so that a slip shows in one run. Not run by CI: timings follow the machine's load, which is why every
# figure is a ratio of two timings of the same run.
#
# Usage: scripts/bench.sh [--repetitions N] [--filter REGEX] [--build DIR] [extra CMake options...]
#   --repetitions N  runs each benchmark N times and uses the medians (default 1)
#   --filter REGEX   runs only the benchmarks whose names match (Google Benchmark's filter); a figure none of whose
#                    benchmarks ran is left out of the table, one missing a side shows n/a
#   --build DIR      the build folder (default build-bench); the JSON of each program goes to DIR/bench-results/
# Exit status: 0 when every figure shown holds its goal, 1 when one does not or a benchmark failed.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n 's/^# \{0,1\}//; 6,11p' "$0"; }
reps=1
filter=""
build=build-bench
while [ $# -gt 0 ]; do
  case "$1" in
    --repetitions) reps="${2:?--repetitions needs a count}"; shift 2 ;;
    --filter) filter="${2?--filter needs a regular expression}"; shift 2 ;;
    --build) build="${2:?--build needs a folder}"; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    *) break ;;
  esac
done
case "$reps" in '' | *[!0-9]* | 0) echo "--repetitions takes a positive count, not '$reps'" >&2; exit 2 ;; esac

scripts/deps.sh
programs=()
for src in bench/*_bench.cpp; do programs+=("$(basename "$src" .cpp)"); done
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVO_BENCH=ON "$@" >/dev/null
cmake --build "$build" --target "${programs[@]}"

results="$build/bench-results"
rm -rf "$results"
mkdir -p "$results"
args=(--benchmark_repetitions="$reps")
[ "$reps" -gt 1 ] && args+=(--benchmark_display_aggregates_only=true)
[ -n "$filter" ] && args+=(--benchmark_filter="$filter")
failed=0
for program in "${programs[@]}"; do
  exe="$build/bench/$program"
  # A program none of whose benchmarks match the filter is not run at all.
  [ -n "$("$exe" --benchmark_list_tests ${filter:+--benchmark_filter="$filter"} 2>/dev/null)" ] || continue
  echo "== $program"
  if ! "$exe" "${args[@]}" --benchmark_out="$results/$program.json" --benchmark_out_format=json; then
    echo "$program failed" >&2
    failed=1
  fi
done

echo
runs="one run"
[ "$reps" -gt 1 ] && runs="medians of $reps repetitions"
load="$(cut -d' ' -f1-3 /proc/loadavg)"
echo "== figures beside their floors ($runs, CPU time unless marked wall; load average $load)"
status=0
python3 - "$results" <<'EOF' || status=$?
import glob, json, os, re, sys

SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
medians, singles, errors = {}, {}, {}
for path in sorted(glob.glob(os.path.join(sys.argv[1], "*.json"))):
    try:
        with open(path) as f:
            runs = json.load(f).get("benchmarks", [])
    except ValueError:
        print(f"{os.path.basename(path)} is cut short: its program ended before it was written whole")
        continue
    for run in runs:
        # A benchmark's options (a fixed iteration count and the like) are not part of its name here.
        name = re.sub(r"/(iterations|repeats|min_time|min_warmup_time):[^/]*|/(real|process|manual)_time", "",
                      run.get("run_name", run["name"]))
        if run.get("error_occurred"):
            errors[name] = run.get("error_message", "failed")
        elif run.get("run_type") == "aggregate":
            if run.get("aggregate_name") == "median":
                medians[name] = run
        else:
            singles.setdefault(name, run)

def run(name):
    return medians.get(name) or singles.get(name)

def time(name, kind="cpu_time"):
    r = run(name)
    return r[kind] * SECONDS[r["time_unit"]] if r else None

def per(name, count):
    t = time(name)
    return t / count if t is not None else None

def counter(name, key, scale=1.0):
    r = run(name)
    return r[key] * scale if r and key in r else None

def fmt_time(s):
    if s is None:
        return "n/a"
    for unit, size in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6), ("ns", 1e-9)):
        if s >= size or unit == "ns":
            x = s / size
            return (f"{x:.0f}" if x >= 100 else f"{x:.1f}" if x >= 10 else f"{x:.2f}") + " " + unit

def fmt_count(x):
    return "n/a" if x is None else f"{x:.0f}"

rows, bad = [], False

def figure(title, benches, value, floor, goal=None, ratio=None, note=""):
    """One row: `value` beside `floor` (seconds); `goal` the largest ratio that holds, None for a figure shown only."""
    global bad
    if not any(b in errors or run(b) for b in benches):
        return  # none of its benchmarks ran
    if ratio is None and value is not None and floor:
        ratio = value / floor
    failed = [b for b in benches if b in errors]
    if failed:
        holds, bad = "error", True
        note = "; ".join(f"{b}: {errors[b]}" for b in failed)
    elif goal is None:
        holds = "—"
    elif ratio is None:
        holds = "n/a"
    else:
        holds = "yes" if ratio <= goal else "NO"
        bad = bad or ratio > goal
    rows.append([title, fmt_time(value), fmt_time(floor), "n/a" if ratio is None else f"{ratio:.2f}×",
                 "—" if goal is None else f"≤ {goal:g}×", holds, note])

# The daily decision over 200 configurations, beside reading their chats; measured side by side in one benchmark
# when it ran, else from the two benchmarks of each alone.
paired = "BM_DecisionAgainstChatRead"
if run(paired) or paired in errors:
    figure("daily decision vs chat read (200 configs × 500 msgs)", [paired],
           counter(paired, "decisionMs", 1e-3), counter(paired, "readMs", 1e-3), 2, counter(paired, "ratio"),
           "same iteration")
else:
    figure("daily decision vs chat read (200 configs × 500 msgs)",
           ["BM_FullySentTodayDecision", "BM_ChatReadAllConfigs"],
           time("BM_FullySentTodayDecision"), time("BM_ChatReadAllConfigs"), 2, note="separate benchmarks")

change, write = "BM_SettingsChange", "BM_AtomicWriteBaseline"
figure("settings change vs raw write of its bytes", [change, write], time(change), time(write), 1.25,
       note=f"{fmt_count(counter(change, 'fileBytes', 1 / 1024))} kB file")
figure("settings change vs raw write of its bytes, wall", [change, write],
       time(change, "real_time"), time(write, "real_time"), 1.25)

# The plugin's share of one friend's requests: through the bridge, less the simulated server's own work.
requests, bare, server = ("BM_OneFriendsRequestsThroughTheBridge", "BM_BareJsonOfTheSameBodiesAndAnswers",
                          "BM_ServerAloneForTheSameRequests")
share = time(requests) - time(server) if run(requests) and run(server) else None
figure("one friend's game requests (less the server) vs bare JSON", [requests, server, bare], share, time(bare), 1.25,
       note=f"less the server's {fmt_time(time(server))}")

small, large = "BM_FeedBatch/20", "BM_FeedBatch/200"
figure("feed batch per friend, 200 vs 20 targets", [small, large], per(large, 200), per(small, 20), 1.2)
for batch, count in ((small, 20), (large, 200)):
    figure(f"feed batch per friend at {count} vs one friend's requests", [batch, requests],
           per(batch, count), time(requests), 4)
figure("feed batch at 200 vs raw cost of its store writes", [large], time(large),
       counter(large, "raw_writes_ms", 1e-3),
       note=f"{fmt_count(counter(large, 'store_writes'))} writes of {fmt_count(counter(large, 'file_kB'))} kB")

check = "BM_RequestedCheckToCompletion"
figure("requested check (200 sends) vs raw cost of its store writes", [check], time(check),
       counter(check, "raw_writes_ms", 1e-3), 1.5,
       note=f"{fmt_count(counter(check, 'store_writes'))} writes, "
            f"{fmt_count(counter(check, 'required_writes'))} required")
# Shown only: the same check beside its writes and its chat reads together, the two costs it cannot do without.
writes_ms, reads_ms = counter(check, "raw_writes_ms", 1e-3), counter(check, "raw_reads_ms", 1e-3)
figure("requested check vs raw cost of its store writes and chat reads", [check], time(check),
       writes_ms + reads_ms if writes_ms is not None and reads_ms is not None else None,
       note=f"{fmt_count(counter(check, 'chat_reads'))} chat reads")

small, large = "BM_RestoreBackup/500", "BM_RestoreBackup/2000"
figure("restore per configuration, 2,000 vs 500", [small, large], per(large, 2000), per(small, 500), 1.5,
       note=f"{fmt_count(counter(large, 'writesPerRestore'))} write per restore")

if rows:
    header = ["figure", "value", "floor", "ratio", "goal", "holds", "notes"]
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    for r in [header] + rows:
        print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
else:
    print("no figure: none of its benchmarks ran")
sys.exit(1 if bad else 0)
EOF
[ "$failed" -eq 0 ] || status=1
exit "$status"
