#!/bin/bash
# Runs one fuzz target for a number of seconds from its committed seed corpus.
#   bench/fuzz.sh TARGET SECONDS [BUILD_DIR]
# TARGET is a program of the fuzz preset (settings_fuzz, zip_fuzz, picture_png_fuzz, ...);
# SECONDS 0 runs each committed seed once and mutates nothing (the same inputs every
# time, as the test script wants);
# "all" runs every target in turn. The build folder defaults to build/fuzz (configure
# and build it with `cmake --preset fuzz && cmake --build --preset fuzz --target
# fuzz_all`). New inputs found go to a working corpus in the build folder, never into the
# committed seeds; a crash leaves its input in the build folder's fuzz-findings/ and the
# script fails.
# RUNS=N stops a run after N executions or SECONDS, whichever comes first (a long run
# measured by its executions).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 2 ]; then
  echo "usage: $0 TARGET SECONDS [BUILD_DIR]" >&2
  exit 2
fi
target=$1
seconds=$2
build=${3:-build/fuzz}

if [ "$target" = all ]; then
  for seeds in fuzz/corpus/*/; do
    "$0" "$(basename "$seeds")" "$seconds" "$build"
  done
  exit 0
fi

program="$build/fuzz/$target"
seeds="fuzz/corpus/$target"
if [ ! -x "$program" ]; then
  echo "fuzz: $program is not built" >&2
  exit 2
fi
if [ ! -d "$seeds" ]; then
  echo "fuzz: no seed corpus $seeds" >&2
  exit 2
fi
work="$build/fuzz-corpus/$target"
findings="$build/fuzz-findings/$target"
mkdir -p "$work" "$findings"

# Leaks are reported by the sanitizer; one input may use at most 2 GB. The whole output
# stays in the log; the summary lines are printed.
log="$build/fuzz-findings/$target.log"
if [ "$seconds" -eq 0 ]; then
  limit=(-runs=0)
else
  limit=(-max_total_time="$seconds")
  if [ -n "${RUNS:-}" ]; then
    limit+=(-runs="$RUNS")
  fi
fi
# The targets' scratch files go to a folder of this run, removed however the run ends: a
# crash, a time-out or a memory limit ends the target before it can remove its own.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velora-fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
status=0
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0} \
TMPDIR="$scratch" \
  "$program" "$work" "$seeds" "${limit[@]}" -rss_limit_mb=2048 \
  -max_len=65536 -timeout=10 -print_final_stats=1 -artifact_prefix="$findings/" \
  >"$log" 2>&1 || status=$?
echo "== $target ($seconds s)"
grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+[[:space:]]+DONE)|ERROR|SUMMARY|Test unit written' "$log" || true
if [ "$status" -ne 0 ]; then
  tail -n 40 "$log" >&2
  echo "fuzz: $target failed ($status); inputs in $findings, output in $log" >&2
  exit 1
fi
