#!/usr/bin/env bash
# The end-to-end suite under load on an emulated two-core machine: how many whole runs of
# `ctest -j2 -L e2e` pass while two busy loops keep both cores busy.
#
# Everything of a run -- the Xvfb server the tests share, the two busy loops, ctest and so
# every game, server and X server the tests start -- is pinned to the same two cores (0 and 1
# unless VANTREL_LOAD_CORES says otherwise), so the tests fight the load for the processor
# as they would on a small CI machine. Prints each run's result, its wall time and its
# failed tests (their output goes to the log folder), then a summary; exits 0 only when
# every run passed.
#
#   bench/e2e_under_load.sh [RUNS] [DISPLAY_NUMBER]     (defaults: 20 runs, display :140)
#
# Environment: VANTREL_BUILD_DIR (default build/), VANTREL_LOAD_CORES (default 0,1),
# VANTREL_RUN_LIMIT (seconds one whole run may take before it is stopped, default 1800),
# VANTREL_LOAD_LOGS (where each run's ctest output is kept, default a fresh folder in /tmp).
# A stress harness, not a test: CI's test command does not run it.
set -uo pipefail
cd "$(dirname "$0")/.."

runs=${1:-20}
display_number=${2:-140}
build=${VANTREL_BUILD_DIR:-build}
cores=${VANTREL_LOAD_CORES:-0,1}
run_limit=${VANTREL_RUN_LIMIT:-1800}
logs=${VANTREL_LOAD_LOGS:-$(mktemp -d /tmp/e2e_under_load.XXXXXX)}
mkdir -p "$logs"
build=$(cd "$build" && pwd) || { echo "no build folder $build" >&2; exit 2; }

pids=()
suite=""
cleanup() {
  # A run still going: timeout leads its own process group, which holds ctest, the tests
  # and what they started.
  if [ -n "$suite" ]; then
    kill -TERM -- "-$suite" 2>/dev/null
    wait "$suite" 2>/dev/null
  fi
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null
  done
  pids=()
}
trap cleanup EXIT
trap 'echo "stopped"; exit 130' INT TERM

if [ -e "/tmp/.X11-unix/X$display_number" ] || [ -e "/tmp/.X$display_number-lock" ]; then
  echo "display :$display_number is taken; name a free one" >&2
  exit 2
fi
taskset -c "$cores" Xvfb ":$display_number" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display_number" ] && break; sleep 0.1; done
if [ ! -e "/tmp/.X11-unix/X$display_number" ]; then
  echo "Xvfb did not start on :$display_number" >&2
  exit 2
fi
export DISPLAY=":$display_number"

# Two processes that keep both cores busy for the whole measurement.
for _ in 1 2; do
  taskset -c "$cores" sh -c 'while :; do :; done' &
  pids+=($!)
done

echo "end-to-end suite under load: $runs runs, cores $cores, two busy loops, logs in $logs"
passed_runs=0
total_seconds=0
for run in $(seq "$runs"); do
  log="$logs/run$run.txt"
  start=$(date +%s.%N)
  # In the background so that a signal to this script is handled at once, not after the run.
  (cd "$build" && exec timeout --kill-after=30 "$run_limit" \
     taskset -c "$cores" ctest -j2 -L e2e --timeout 600 --output-on-failure) >"$log" 2>&1 &
  suite=$!
  wait "$suite"
  code=$?
  # Whatever a test left behind (a game, a server, an X server) goes with the run, so that
  # it cannot hold the next run's output or cores.
  kill -KILL -- "-$suite" 2>/dev/null
  suite=""
  end=$(date +%s.%N)
  seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.0f", b - a }')
  total_seconds=$((total_seconds + seconds))
  summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1)
  if [ "$code" -eq 0 ]; then
    passed_runs=$((passed_runs + 1))
    echo "run $run: PASS in ${seconds} s ($summary)"
  else
    [ "$code" -eq 124 ] && summary="stopped after ${run_limit} s; $summary"
    echo "run $run: FAIL in ${seconds} s (${summary:-exit code $code})"
    grep -E '^ +[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess|Not Run|Exception)' "$log" |
      sed 's/^ */    /'
  fi
done
echo "summary: $passed_runs of $runs runs passed; mean wall time $((total_seconds / runs)) s"
[ "$passed_runs" -eq "$runs" ]
