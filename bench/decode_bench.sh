#!/bin/sh
# Times picture decoding to a 1920 x 1080 screen as whole processes: our decoder
# (decode_bench: decode plus fit, the rows streamed into the scaler) paired, run for run,
# with the format's own command-line decoder doing the least work that reaches the same
# size, and with an earlier build of decode_bench when BEFORE names one. For every pair it
# prints the medians of CPU time (user + sys), wall time and peak resident memory, and the
# median of the run-by-run ratios.
#
# Inputs: a 6000 x 4000 JPEG, a 4000 x 3000 PNG, TIFF (LZW) and GIF (256 colours,
# dithered) and a 12-megapixel HEIC made here (smooth colour fields with fine noise: they
# compress like photographs), and a
# 4096 x 4096 WebP wallpaper from Debian's gnome-backgrounds package (downloaded with
# apt-get download; skipped when that fails).
#
# Usage: bench/decode_bench.sh BUILD_DIR [RUNS] [BEFORE]   (BUILD_DIR: a release build
# with -DVELORA_BENCH=ON; BEFORE: another decode_bench program to compare with).
# Tools: imagemagick, /usr/bin/time, libjpeg-turbo-progs (djpeg), netpbm (pngtopnm),
# webp (dwebp), libheif-examples (heif-enc, heif-convert); netpbm also for tifftopnm and
# giftopnm. Run it niced on a busy machine.
set -eu
build=${1:?usage: decode_bench.sh BUILD_DIR [RUNS] [BEFORE]}
runs=${2:-7}
before=${3:-}
bench="$build/bench/decode_bench"
[ -x "$bench" ] || { echo "missing $bench" >&2; exit 1; }
for tool in convert djpeg pngtopnm tifftopnm giftopnm dwebp heif-enc heif-convert /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "making the inputs..." >&2
convert -size 1500x1000 -seed 7 plasma:fractal -resize 6000x4000! -attenuate 0.3 \
  +noise Gaussian -quality 90 "$work/photo.jpg"
convert -size 1000x750 -seed 8 plasma:fractal -resize 4000x3000! -attenuate 0.3 \
  +noise Gaussian "$work/photo.png"
convert "$work/photo.png" -depth 8 -compress lzw "$work/photo.tif"
convert "$work/photo.png" -colors 256 "$work/photo.gif"
convert -size 1000x750 -seed 9 plasma:fractal -resize 4000x3000! "$work/heic-src.png"
heif-enc -q 80 "$work/heic-src.png" -o "$work/photo.heic" >/dev/null
webp=""
if (cd "$work" && apt-get download gnome-backgrounds >/dev/null 2>&1); then
  dpkg-deb -x "$work"/gnome-backgrounds_*.deb "$work/pkg"
  webp=$(find "$work/pkg" -name 'adwaita-d.webp' | head -n 1)
fi

# One run: "cpu_seconds wall_seconds peak_kib".
measure() {
  /usr/bin/time -f '%U %S %e %M' -o "$work/time" "$@" >/dev/null 2>&1 || echo "failed: $*" >&2
  # A failed command adds a line of its exit status above the figures.
  tail -n 1 "$work/time" | awk '{ printf "%.4f %.4f %d\n", $1 + $2, $3, $4 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# pair LABEL "COMMAND A" "COMMAND B": A and B in turn, RUNS times each after a warm-up.
pair() {
  label=$1
  a=$2
  b=$3
  # shellcheck disable=SC2086
  measure $a >/dev/null
  # shellcheck disable=SC2086
  measure $b >/dev/null
  : >"$work/a"
  : >"$work/b"
  i=0
  while [ "$i" -lt "$runs" ]; do
    # shellcheck disable=SC2086
    measure $a >>"$work/a"
    # shellcheck disable=SC2086
    measure $b >>"$work/b"
    i=$((i + 1))
  done
  paste "$work/a" "$work/b" >"$work/ab"
  printf '%s\n' "$label"
  printf '  A: %s\n  B: %s\n' "$a" "$b" | sed "s|$work/||g"
  printf '  cpu  A %6.3f s  B %6.3f s  A/B %5.2f\n' "$(cut -d' ' -f1 "$work/a" | median)" \
    "$(cut -d' ' -f1 "$work/b" | median)" "$(awk '{ print $1 / $4 }' "$work/ab" | median)"
  printf '  wall A %6.3f s  B %6.3f s  A/B %5.2f\n' "$(cut -d' ' -f2 "$work/a" | median)" \
    "$(cut -d' ' -f2 "$work/b" | median)" "$(awk '{ print $2 / $5 }' "$work/ab" | median)"
  printf '  peak A %6.1f MiB  B %6.1f MiB\n' "$(cut -d' ' -f3 "$work/a" | median | awk '{ print $1 / 1024 }')" \
    "$(cut -d' ' -f3 "$work/b" | median | awk '{ print $1 / 1024 }')"
}

# case LABEL FILE "TOOL COMMAND": ours against the tool, and against BEFORE.
case_of() {
  pair "$1: decode_bench against the tool" "$bench $2" "$3"
  [ -z "$before" ] || pair "$1: decode_bench against BEFORE" "$bench $2" "$before $2"
}

case_of "JPEG 6000x4000 -> 1920x1080" "$work/photo.jpg" \
  "djpeg -scale 1/4 -outfile /dev/null $work/photo.jpg"
case_of "PNG 4000x3000 -> 1440x1080" "$work/photo.png" "pngtopnm $work/photo.png"
case_of "TIFF 4000x3000 -> 1440x1080" "$work/photo.tif" "tifftopnm $work/photo.tif"
case_of "GIF 4000x3000 -> 1440x1080" "$work/photo.gif" "giftopnm $work/photo.gif"
case_of "HEIC 4000x3000 -> 1440x1080" "$work/photo.heic" \
  "heif-convert -q 90 $work/photo.heic $work/out.jpg"
if [ -n "$webp" ]; then
  case_of "WebP 4096x4096 -> 1080x1080" "$webp" "dwebp -scale 1080 1080 -ppm -o /dev/null $webp"
else
  echo "WebP: gnome-backgrounds could not be downloaded; skipped"
fi
