#!/bin/bash
# Times the Linux saver's start to its first picture (3 against 3000 pictures, packaged
# and from a folder) and the delay from the end of an interval to the next transition's
# first frame (a 24-megapixel JPEG, a 4096 x 4096 WebP), on a private 1920 x 1080 X
# server. Several builds are measured in one run, their tries alternating.
#
# Usage: bench/show_latency.sh [LABEL=]BUILD... [options of show_latency.py]
#   e.g. bench/show_latency.sh before=../old/build/release after=build/release --runs 5
#   Tools: Xvfb, python3, libX11, imagemagick (with WebP).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for t in Xvfb python3 convert; do
  command -v "$t" >/dev/null || { echo "missing tool: $t" >&2; exit 1; }
done
exec python3 "$here/show_latency.py" "$@"
