#!/bin/bash
# Times the Windows saver under wine64 from its start to its first picture on the screen,
# for a package of 2 pictures and one of 500 (copies of the same 1280 x 800 JPEG), each on
# a private X server of 800 x 600 with the wine server ended first (as a user's first start
# finds it). The picture is there once the screen's centre is no longer black (polled with
# xwd every 50 ms). Wine's own start-up in the same conditions is printed apart.
#
# Usage: bench/wine_first_picture.sh WIN64_BUILD [RUNS]   (tools: Xvfb, xwd, imagemagick)
set -euo pipefail
build=${1:?usage: wine_first_picture.sh WIN64_BUILD [RUNS]}
runs=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
root="$here/.."
# shellcheck source=bench/wine_session.sh
source "$here/wine_session.sh"
windows_build "$build" Xvfb xwd convert
# A private X server for the whole run.
start_wine_display 800x600x24

echo "making the packages..." >&2
for n in 2 500; do
  mkdir -p "$work/p$n"
  for i in $(seq 1 "$n"); do
    cp "$root/tests/data/pictures/photo.jpg" "$work/p$n/picture-$i.jpg"
  done
  "$root/scripts/wine-run" "$tool" pack --template "$template" --pictures "$work/p$n" \
    --out "$work/show$n.scr" >/dev/null
done

centre() { pixel_sum 400 300; }

# first_picture SAVER: milliseconds from start to a picture at the screen's centre.
first_picture() {
  end_wine
  DISPLAY=$display xsetroot -solid black 2>/dev/null || true
  local t0 t sum
  t0=$(date +%s%N)
  VELORA_KEEP_DISPLAY=$display "$root/scripts/wine-run" "$1" /s >/dev/null 2>&1 &
  local saver=$!
  while :; do
    sum=$(centre)
    t=$(date +%s%N)
    if [ -n "$sum" ] && [ "$sum" != 0 ]; then break; fi
    if [ $(((t - t0) / 1000000000)) -ge 90 ]; then echo "no picture in 90 s" >&2; break; fi
    sleep 0.05
  done
  echo $(((t - t0) / 1000000))
  end_wine
  wait "$saver" 2>/dev/null || true
}

summary() {
  sort -n | awk -v label="$1" '
    { v[NR] = $1 }
    END { printf "%-44s min %7.0f ms  median %7.0f ms  (%d runs)\n", label, v[1], v[int((NR + 1) / 2)], NR }'
}

for n in 2 500; do
  for _ in $(seq 1 "$runs"); do first_picture "$work/show$n.scr"; done |
    summary "start to first picture, $n pictures"
done
for _ in $(seq 1 "$runs"); do
  end_wine
  t0=$(date +%s%N)
  VELORA_KEEP_DISPLAY=$display "$root/scripts/wine-run" cmd /c exit >/dev/null 2>&1 || true
  echo $((($(date +%s%N) - t0) / 1000000))
done | summary "wine start-up alone (cmd /c exit)"
