#!/bin/bash
# Resident memory over a long real show: the Linux saver under a private X server, showing
# real photos (Debian's desktop-background packages) one second each with every style,
# for MINUTES minutes. Samples the saver's resident memory (VmRSS), its peak (VmHWM) and
# its open file descriptors every 10 s into BUILD/long_show_memory.csv and prints the figures
# at 1 minute and at the end. Fails when the saver ends by itself or leaves files in its
# temporary folder.
#
# Usage: bench/long_show_memory.sh [BUILD] [MINUTES] [DISPLAY] [PHOTOS]
#   BUILD defaults to build/release, MINUTES to 30, DISPLAY to :99 (pick a free one),
#   PHOTOS to a folder filled here from the packages gnome-backgrounds and
#   mate-backgrounds (apt-get download, unpacked with dpkg-deb; nothing is installed).
# Run it niced when the machine is shared: nice -n 10 bash bench/long_show_memory.sh ...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/release}" && pwd)
minutes=${2:-30}
display=${3:-:99}
photos=${4:-}
saver=$build/src/saver/velora-saver
[ -x "$saver" ] || { echo "no saver in $build" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "missing tool: Xvfb" >&2; exit 1; }

work=$(mktemp -d -t velora-long-show-XXXXXX)
xvfb_pid=
saver_pid=
cleanup() {
  [ -n "$saver_pid" ] && kill "$saver_pid" 2>/dev/null && wait "$saver_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

if [ -z "$photos" ]; then
  photos=$build/long_show_photos
  if [ ! -d "$photos" ]; then
    mkdir -p "$work/debs" "$photos.part"
    (cd "$work/debs" && apt-get download gnome-backgrounds mate-backgrounds >/dev/null)
    for deb in "$work"/debs/*.deb; do dpkg-deb -x "$deb" "$work/debs/x"; done
    find "$work/debs/x" -type f \( -iname '*.jpg' -o -iname '*.png' -o -iname '*.webp' \) \
      -exec cp {} "$photos.part/" \;
    mv "$photos.part" "$photos"
  fi
fi
mapfile -t pictures < <(find "$photos" -maxdepth 1 -type f \
  \( -iname '*.jpg' -o -iname '*.png' -o -iname '*.webp' \) | sort)
[ "${#pictures[@]}" -gt 0 ] || { echo "no photos in $photos" >&2; exit 1; }
total_bytes=$(cat "${pictures[@]}" | wc -c)
echo "photos: ${#pictures[@]} files, $((total_bytes / 1048576)) MB"

# The saver without a package: the program beside its settings file.
cp "$saver" "$work/Show.scr"
{
  printf '[Set]\nMouseMove=0\nMousePress=0\nKeyboardPress=1\nOnlyEscKeyExit=1\n'
  printf 'ShowCursor=0\nImageSequence=0\nImageInterval=1\nEffectSpeed2=2\n'
  printf '[Pictures]\n'
  for p in "${pictures[@]}"; do printf '%s=1\n' "$p"; done
} > "$work/Show.002"
mkdir -p "$work/runtime" "$work/config"
chmod 700 "$work/runtime"

Xvfb "$display" -nolisten tcp -noreset -screen 0 1920x1080x24 >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  xdpyinfo -display "$display" >/dev/null 2>&1 && break
  sleep 0.1
done

DISPLAY=$display XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config \
  "$work/Show.scr" /s >/dev/null 2>"$work/stderr" &
saver_pid=$!

csv=$build/long_show_memory.csv
echo "seconds,rss_kb,peak_kb,open_fds" > "$csv"
status() {  # one sample: seconds, VmRSS, VmHWM, descriptors
  local s=$1 rss hwm fds
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$saver_pid/status")
  hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$saver_pid/status")
  fds=$(ls "/proc/$saver_pid/fd" | wc -l)
  echo "$s,$rss,$hwm,$fds" >> "$csv"
  echo "$s $rss $hwm $fds"
}
start=$(date +%s)
end=$((start + minutes * 60))
at_minute=
while :; do
  sleep 10
  kill -0 "$saver_pid" 2>/dev/null || { echo "the saver ended by itself:" >&2;
    cat "$work/stderr" >&2; saver_pid=; exit 1; }
  now=$(date +%s)
  line=$(status $((now - start)))
  if [ -z "$at_minute" ] && [ $((now - start)) -ge 60 ]; then at_minute=$line; fi
  [ "$now" -ge "$end" ] && break
done
kill -TERM "$saver_pid"
wait "$saver_pid" || { echo "the saver ended with $?" >&2; saver_pid=; exit 1; }
saver_pid=
left=$(find "$work/runtime/Velora" -type f 2>/dev/null | grep -v -e '\.lock$' || true)

read -r s1 rss1 hwm1 fd1 <<< "$at_minute"
read -r s2 rss2 hwm2 fd2 <<< "$line"
echo "at ${s1} s: resident $((rss1 / 1024)) MB, peak $((hwm1 / 1024)) MB, $fd1 descriptors"
echo "at ${s2} s: resident $((rss2 / 1024)) MB, peak $((hwm2 / 1024)) MB, $fd2 descriptors"
echo "samples: $csv"
[ -z "$left" ] || { echo "left in the temporary folder: $left" >&2; exit 1; }
