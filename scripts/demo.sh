#!/bin/bash
# Builds Velora, packs the bundled demo saver and runs its show full screen.
# With no display (a server, a container) the show runs on a virtual display for a few
# seconds instead, and a screenshot of it is saved.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target velora velora-saver

out=build/demo
mkdir -p "$out"
build/release/src/tools/velora pack --template build/release/src/saver/velora-saver \
  --settings demo/Demo.002 --out "$out/velora-demo"

# A packaged saver whose name does not end in .scr runs the show stand-alone.
if [ -n "${DISPLAY:-}" ]; then
  echo "demo: running the show; any key, click or mouse movement ends it"
  exec "$out/velora-demo"
fi

echo "demo: no display; running the show on a virtual display for 12 seconds"
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display "$out/velora-demo" &
saver=$!
sleep 12
DISPLAY=$display xwd -root -silent | convert xwd:- "$out/screenshot.png" 2>/dev/null || true
kill "$saver" 2>/dev/null || true
wait "$saver" 2>/dev/null || true
[ -f "$out/screenshot.png" ] && echo "demo: screenshot in $out/screenshot.png"
