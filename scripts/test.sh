#!/bin/bash
# The whole test run: set up, check the sources' formatting and layers, build, make the
# Debian package, run the unit and end-to-end tests natively (the package's files under a
# real screen-saver daemon among them) and under the sanitizers (the programs that start
# threads under ThreadSanitizer too), build the portable core and its tests for x86_64
# Windows and run them under wine64, compile everything for i686 Windows (the shipped
# .scr), and run each fuzz target on its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

JOBS=$(nproc)
export CTEST_PARALLEL_LEVEL=$JOBS
export CTEST_OUTPUT_ON_FAILURE=1

# A private wine prefix for this run, removed at the end together with its server.
VELORA_WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/velora-wine.XXXXXX")
export VELORA_WINEPREFIX
cleanup() {
  WINEPREFIX="$VELORA_WINEPREFIX" /usr/lib/wine/wineserver64 -k >/dev/null 2>&1 || true
  rm -rf "$VELORA_WINEPREFIX"
}
trap cleanup EXIT

step() { printf '\n=== %s (%s)\n' "$1" "$(date +%T)"; }

step "sources: formatting and the layer rules of the includes"
bash scripts/check-sources.sh

step "native release build"
cmake --preset release >/dev/null
cmake --build --preset release -j "$JOBS"
step "Debian package of the release build"
bash scripts/package.sh build/release
# The daemon's end-to-end test unpacks it into a private root and runs what it installs.
VELORA_PACKAGE=$(ls "$PWD"/build/package/velora_*.deb)
export VELORA_PACKAGE
step "native release tests"
ctest --preset release -j "$JOBS"

step "sanitizer build"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$JOBS"
step "sanitizer tests"
ctest --preset asan -j "$JOBS"

step "thread sanitizer build (the programs that start threads)"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$JOBS"
step "thread sanitizer tests"
ctest --preset tsan -j "$JOBS"

step "x86_64 Windows build"
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$JOBS"
step "x86_64 Windows tests under wine64"
# The prefix is made once before the tests start, not by two tests at a time.
scripts/wine-run cmd /c exit >/dev/null 2>&1 || true
ctest --preset win64 -j "$JOBS"

step "i686 Windows build (compile only)"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$JOBS"

step "fuzz targets build (clang, libFuzzer)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$JOBS" --target fuzz_all
# Each target runs its committed seeds once: the same inputs on every run. Mutating for a
# few seconds found inputs that take seconds each under the sanitizers (a slow GIF), which
# would make the result depend on luck and load; long runs are bench/fuzz.sh's job.
step "fuzz targets, each seed of the committed corpora once"
bash bench/fuzz.sh all 0

step "all runs passed"
echo "the shipped screen saver (i686): build/win32/src/saver/velora-saver.scr"
