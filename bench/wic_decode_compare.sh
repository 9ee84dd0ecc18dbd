#!/bin/sh
# Times the Windows imaging component's JPEG decode through the Windows backend (under
# wine64) against the Linux decoder on the same 6000 x 4000 JPEG that decode_bench.sh
# makes, both decoding for a 1920 x 1080 screen and fitting into it. Each run is one
# process; the figure is the time inside the process (wine's start-up is printed apart).
# Informative only: wine's imaging component is not Windows'.
#
# Usage: bench/wic_decode_compare.sh RELEASE_BUILD WIN64_BUILD [RUNS]
#   (build/release and build/win64; both configured with -DVELORA_BENCH=ON, the presets'
#   default). Tools: imagemagick, wine64.
set -eu
native=${1:?usage: wic_decode_compare.sh RELEASE_BUILD WIN64_BUILD [RUNS]}
windows=${2:?usage: wic_decode_compare.sh RELEASE_BUILD WIN64_BUILD [RUNS]}
runs=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
linux_bench="$native/bench/decode_bench"
wic_bench="$windows/bench/decode_bench.exe"
for f in "$linux_bench" "$wic_bench"; do
  [ -f "$f" ] || { echo "missing $f" >&2; exit 1; }
done
command -v convert >/dev/null || { echo "missing tool: convert" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "making the input..." >&2
convert -size 1500x1000 -seed 7 plasma:fractal -resize 6000x4000! -attenuate 0.3 \
  +noise Gaussian -quality 90 "$work/photo.jpg"

# summary LABEL: min and median of the numbers on standard input.
summary() {
  sort -n | awk -v label="$1" '
    { v[NR] = $1 }
    END { printf "%-46s min %8.1f ms  median %8.1f ms  (%d runs)\n", label, v[1], v[int((NR + 1) / 2)], NR }'
}

# in_process COMMAND...: runs it $runs times after a warm-up; prints the in-process times.
in_process() {
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  i=0
  while [ "$i" -lt "$runs" ]; do
    "$@" 2>/dev/null | tr -d '\r' | sed -n 's/.* in \([0-9.]*\) ms$/\1/p'
    i=$((i + 1))
  done
}

now_ns() { date +%s%N; }

echo "JPEG 6000x4000 -> 1920x1080 (decode at a reduced scale where offered, then fit)"
"$linux_bench" "$work/photo.jpg"
"$here/../scripts/wine-run" "$wic_bench" "Z:$work/photo.jpg"
in_process "$linux_bench" "$work/photo.jpg" | summary "Linux decoder, decode + fit"
in_process "$linux_bench" "$work/photo.jpg" --no-fit | summary "Linux decoder, decode only"
in_process "$here/../scripts/wine-run" "$wic_bench" "Z:$work/photo.jpg" |
  summary "imaging component (wine64), decode + fit"
in_process "$here/../scripts/wine-run" "$wic_bench" "Z:$work/photo.jpg" --no-fit |
  summary "imaging component (wine64), decode only"

# Wine's own start-up: a program that does nothing, whole process.
i=0
while [ "$i" -lt "$runs" ]; do
  t0=$(now_ns)
  "$here/../scripts/wine-run" cmd /c exit >/dev/null 2>&1 || true
  t1=$(now_ns)
  echo $(( (t1 - t0) / 1000000 ))
  i=$((i + 1))
done | summary "wine start-up alone (cmd /c exit), whole process"
