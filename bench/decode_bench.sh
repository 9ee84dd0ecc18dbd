#!/bin/sh
# Times picture decoding to a 1920 x 1080 screen: our decoder (decode_bench, decode plus
# fit), djpeg at a quarter scale (decode alone) and ImageMagick's convert -resize (with
# and without its JPEG size hint), on a 6000 x 4000 JPEG, a 4000 x 3000 PNG and a
# 12-megapixel HEIC made here with convert and heif-enc. Prints min and median of
# several runs per command, in milliseconds, wall clock including process start.
#
# Usage: bench/decode_bench.sh BUILD_DIR [RUNS]   (BUILD_DIR: a release build with
# -DVELORA_BENCH=ON). Tools: imagemagick, libjpeg-turbo-progs, libheif-examples.
set -eu
build=${1:?usage: decode_bench.sh BUILD_DIR [RUNS]}
runs=${2:-7}
bench="$build/bench/decode_bench"
[ -x "$bench" ] || { echo "missing $bench" >&2; exit 1; }
for tool in convert djpeg heif-enc; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Smooth colour fields with fine noise on top: compresses like a photograph.
echo "making the inputs..." >&2
convert -size 1500x1000 -seed 7 plasma:fractal -resize 6000x4000! -attenuate 0.3 \
  +noise Gaussian -quality 90 "$work/photo.jpg"
convert -size 1000x750 -seed 8 plasma:fractal -resize 4000x3000! -attenuate 0.3 \
  +noise Gaussian "$work/photo.png"
convert -size 1000x750 -seed 9 plasma:fractal -resize 4000x3000! "$work/heic-src.png"
heif-enc -q 80 "$work/heic-src.png" -o "$work/photo.heic" >/dev/null

now_ns() { date +%s%N; }

# time_cmd LABEL COMMAND...: runs it $runs times, prints min and median.
time_cmd() {
  label=$1
  shift
  "$@" >/dev/null 2>&1 || { printf '%-44s failed\n' "$label"; return; }  # warm-up
  times=""
  i=0
  while [ "$i" -lt "$runs" ]; do
    t0=$(now_ns)
    "$@" >/dev/null 2>&1
    t1=$(now_ns)
    times="$times $(( (t1 - t0) / 1000 ))"
    i=$((i + 1))
  done
  printf '%s\n' $times | sort -n | awk -v label="$label" '
    { v[NR] = $1 }
    END { printf "%-44s min %8.1f ms  median %8.1f ms\n", label, v[1] / 1000, v[int((NR + 1) / 2)] / 1000 }'
}

echo "JPEG 6000x4000 -> 1920x1080"
time_cmd "decode_bench (decode 3/8 + fit, streamed)" "$bench" "$work/photo.jpg"
time_cmd "decode_bench --no-fit (decode 3/8)" "$bench" "$work/photo.jpg" --no-fit
time_cmd "djpeg -scale 1/4" djpeg -scale 1/4 -outfile /dev/null "$work/photo.jpg"
time_cmd "djpeg -scale 1/2" djpeg -scale 1/2 -outfile /dev/null "$work/photo.jpg"
time_cmd "djpeg -scale 3/8" djpeg -scale 3/8 -outfile /dev/null "$work/photo.jpg"
time_cmd "convert -resize 1920x1080" convert "$work/photo.jpg" -resize 1920x1080 "$work/out.bmp"
time_cmd "convert -define jpeg:size -resize" convert -define jpeg:size=1920x1080 \
  "$work/photo.jpg" -resize 1920x1080 "$work/out.bmp"
echo "PNG 4000x3000 -> 1920x1080"
time_cmd "decode_bench (decode + fit)" "$bench" "$work/photo.png"
time_cmd "convert -resize 1920x1080" convert "$work/photo.png" -resize 1920x1080 "$work/out.bmp"
echo "HEIC 4000x3000 -> 1920x1080"
time_cmd "decode_bench (decode + fit)" "$bench" "$work/photo.heic"
time_cmd "convert -resize 1920x1080" convert "$work/photo.heic" -resize 1920x1080 "$work/out.bmp"
