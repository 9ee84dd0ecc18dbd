#!/bin/bash
# Time from starting the saver to its settings dialog on screen (Linux, GTK), on a private
# X server: each run starts the program, waits until the dialog's window is mapped,
# closes it with Escape, and prints the milliseconds; then the minimum and median.
# Usage: bench/dialog_start.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?build folder, e.g. build/release}
runs=${2:-7}
work=$(mktemp -d "${TMPDIR:-/tmp}/velora-dialog-bench.XXXXXX")
exec 3<>"$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")" GDK_BACKEND=x11 NO_AT_BRIDGE=1
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$work/runtime"
cp "$build/src/saver/velora-saver" "$work/Bench.scr"
printf '[Set]\nScrName=Bench\nAuthor=A\nWebsite=http://a.example\n' >"$work/Bench.002"
times=()
for _ in $(seq "$runs"); do
  start=$(date +%s%N)
  "$work/Bench.scr" &
  pid=$!
  window=$(xdotool search --sync --onlyvisible --name 'Image Saver Setting' | head -n1)
  end=$(date +%s%N)
  times+=($(((end - start) / 1000000)))
  xdotool windowfocus --sync "$window" key Escape
  wait "$pid"
done
echo "start to dialog on screen, ms: ${times[*]}"
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "min ${sorted[0]} median ${sorted[$((${#sorted[@]} / 2))]}"
