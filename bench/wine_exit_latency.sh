#!/bin/bash
# Times the Windows saver under wine64 from the Esc key to the process gone, for a
# package without music, one whose track has ended, and one whose track is playing
# (looped), each run in two wine set-ups: as wine comes (the X driver hands full-screen
# windows to a window manager and, hiding one, waits up to 2 s for the manager to say so;
# Xvfb has none) and with that hand-over switched off (the prefix's "Managed" X driver
# setting), which leaves the saver's own exit. Esc goes in through xdotool once the
# picture is on the screen (the centre no longer black) and one more second has passed.
# Sound goes to the tests' ALSA file device and is thrown away.
#
# Usage: bench/wine_exit_latency.sh WIN64_BUILD [RUNS]   (tools: Xvfb, xdotool, xwd,
#   imagemagick). VELORA_XVFB_DISPLAY=N takes X display :N (else the first free one).
set -euo pipefail
build=${1:?usage: wine_exit_latency.sh WIN64_BUILD [RUNS]}
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
root="$here/.."
# shellcheck source=bench/wine_session.sh
source "$here/wine_session.sh"
windows_build "$build" Xvfb xdotool xwd convert
[ -f "$build/src/saver/mpegdll.dll" ] || { echo "missing $build/src/saver/mpegdll.dll" >&2; exit 1; }
start_wine_display 800x600x24
# A prefix of its own: its X driver setting is changed below.
export VELORA_WINEPREFIX="$work/prefix"
export ALSA_CONFIG_PATH="$root/tests/support/alsa_capture.conf"
export VELORA_SOUND_CAPTURE=/dev/null

echo "making the packages..." >&2
cp "$root/tests/data/pictures/photo.jpg" "$work/photo.jpg"
cp "$root/tests/data/music/stereo-44100-cbr.mp3" "$work/track.mp3"
cp "$build/src/saver/mpegdll.dll" "$work/"
win() { echo "Z:${1//\//\\}"; }
settings() {  # NAME PLAYMUSIC LOOPMUSIC
  printf '[Set]\nImageInterval=600\nEffectSpeed2=1\nImageSequence=0\nuseeffects=5,\n' >"$work/$1.ini"
  printf 'OnlyEscKeyExit=1\nPlayMusic=%s\nLoopMusic=%s\n' "$2" "$3" >>"$work/$1.ini"
  printf '[Pictures]\n%s=1\n[Music]\n%s=1\n' "$(win "$work/photo.jpg")" \
    "$(win "$work/track.mp3")" >>"$work/$1.ini"
  "$root/scripts/wine-run" "$tool" pack --template "$template" \
    --settings "$(win "$work/$1.ini")" --decoder "$(win "$work/mpegdll.dll")" \
    --out "$(win "$work/$1.scr")" >/dev/null
}
settings silent 0 0
settings ended 1 0
settings playing 1 1

centre() { pixel_sum 400 300; }

# esc_to_gone SAVER: milliseconds from Esc to the saver's process gone.
esc_to_gone() {
  end_wine
  DISPLAY=$display xsetroot -solid black 2>/dev/null || true
  VELORA_KEEP_DISPLAY=$display "$root/scripts/wine-run" "$1" /s >/dev/null 2>&1 &
  local saver=$! t0 sum
  t0=$(date +%s)
  while :; do
    sum=$(centre || true)
    if [ -n "$sum" ] && [ "$sum" != 0 ]; then break; fi
    if [ $(($(date +%s) - t0)) -ge 90 ]; then echo "no picture in 90 s" >&2; break; fi
    sleep 0.05
  done
  sleep 1
  local start end
  start=$(date +%s%N)
  DISPLAY=$display xdotool key Escape || echo "xdotool could not send Esc" >&2
  while kill -0 "$saver" 2>/dev/null; do
    sleep 0.005
    if [ $((($(date +%s%N) - start) / 1000000000)) -ge 20 ]; then
      echo "still running 20 s after Esc" >&2
      break
    fi
  done
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
  wait "$saver" 2>/dev/null || true
}

summary() {
  sort -n | awk -v label="$1" '
    { v[NR] = $1 }
    END { printf "%-44s min %6.0f ms  median %6.0f ms  max %6.0f ms  (%d runs)\n",
          label, v[1], v[int((NR + 1) / 2)], v[NR], NR }'
}

for managed in Y N; do
  WINEPREFIX="$VELORA_WINEPREFIX" "$root/scripts/wine-run" reg add \
    'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d "$managed" /f >/dev/null 2>&1
  for show in silent ended playing; do
    for _ in $(seq 1 "$runs"); do esc_to_gone "$work/$show.scr"; done |
      summary "Esc to gone, music $show, Managed=$managed"
  done
done
