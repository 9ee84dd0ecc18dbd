#!/bin/bash
# The Windows saver under wine64 losing its display: a packed saver shows its picture on a
# private X server, the server is killed, and the script waits for the saver's process to
# end. Per run it prints the time from the kill to the process gone, the exit status
# wine reports, and the files left in the saver's temporary folder (its "Velora" folder in
# the prefix; the instance lock is a named mutex, not a file). Under wine it is wine's X
# driver that meets the lost connection, not the saver: what the saver can do about it
# shows here.
#
# Usage: bench/wine_display_loss.sh WIN64_BUILD [RUNS]   (tools: Xvfb, xwd, imagemagick)
set -euo pipefail
build=${1:?usage: wine_display_loss.sh WIN64_BUILD [RUNS]}
runs=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
root="$here/.."
work=$(mktemp -d)
export VELORA_WINEPREFIX="$work/prefix"
# shellcheck source=bench/wine_session.sh
source "$here/wine_session.sh"
windows_build "$build" Xvfb xwd convert
server=
finish() {
  WINEPREFIX="$VELORA_WINEPREFIX" "$WINESERVER" -k >/dev/null 2>&1 || true
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
start_x() {
  exec 3< <(Xvfb -displayfd 1 -nolisten tcp -noreset -screen 0 800x600x24 2>/dev/null &
    echo "pid $!")
  read -r _ server <&3
  read -r number <&3
  display=":$number"
}

echo "making the package..." >&2
cp "$root/tests/data/pictures/photo.jpg" "$work/photo.jpg"
win() { echo "Z:${1//\//\\}"; }
printf '[Set]\nImageInterval=600\nEffectSpeed2=1\nImageSequence=0\nuseeffects=5,\n' >"$work/show.ini"
printf 'OnlyEscKeyExit=1\n[Pictures]\n%s=1\n' "$(win "$work/photo.jpg")" >>"$work/show.ini"
"$root/scripts/wine-run" "$tool" pack --template "$template" \
  --settings "$(win "$work/show.ini")" --out "$(win "$work/show.scr")" >/dev/null

centre() {
  DISPLAY=$display xwd -root -silent 2>/dev/null |
    convert xwd:- -crop 1x1+400+300 -format '%[fx:int(255*r+255*g+255*b)]' info: 2>/dev/null
}
left_files() {
  find "$VELORA_WINEPREFIX/drive_c" -path '*/Velora/*' -type f 2>/dev/null |
    sed "s|^$VELORA_WINEPREFIX/||"
}

# Starts the saver on a new X server and waits until its picture is on the screen.
show() {
  end_wine
  start_x
  VELORA_KEEP_DISPLAY=$display "$root/scripts/wine-run" "$work/show.scr" /s \
    >"$work/out" 2>&1 &
  saver=$!
  t0=$(date +%s)
  while :; do
    sum=$(centre)
    if [ -n "$sum" ] && [ "$sum" != 0 ]; then break; fi
    if [ $(($(date +%s) - t0)) -ge 90 ]; then echo "no picture in 90 s" >&2; break; fi
    sleep 0.1
  done
  sleep 1
}

for run in $(seq 1 "$runs"); do
  show
  [ -n "$(left_files)" ] || echo "run $run: nothing in the temporary folder while showing" >&2
  start=$(date +%s%N)
  kill "$server"
  wait "$server" 2>/dev/null || true
  server=
  status=running
  while kill -0 "$saver" 2>/dev/null; do
    sleep 0.005
    if [ $((($(date +%s%N) - start) / 1000000000)) -ge 20 ]; then break; fi
  done
  end=$(date +%s%N)
  if ! kill -0 "$saver" 2>/dev/null; then
    status=0
    wait "$saver" || status=$?
  fi
  left=$(left_files | tr '\n' ' ')
  echo "run $run: gone after $(((end - start) / 1000000)) ms, status $status," \
    "left: ${left:-nothing}"
  kill "$saver" 2>/dev/null || true
  wait "$saver" 2>/dev/null || true
  end_wine
  [ "$run" = "$runs" ] || find "$VELORA_WINEPREFIX/drive_c" -path '*/Velora/*' -type f \
    -delete 2>/dev/null || true
done

# The next run after a loss: what the lost run left (and a marker beside it) is gone once
# the new run shows its picture.
folder=$(find "$VELORA_WINEPREFIX/drive_c" -type d -name Velora 2>/dev/null | head -1)
if [ -n "$folder" ]; then
  touch "$folder/left-by-an-earlier-run"
  show
  if [ -e "$folder/left-by-an-earlier-run" ]; then
    echo "next run: what the lost run left is still there"
  else
    echo "next run: what the lost run left was removed when it started"
  fi
  kill "$saver" 2>/dev/null || true
  wait "$saver" 2>/dev/null || true
fi
