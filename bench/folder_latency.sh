#!/bin/bash
# Times the Linux saver's start to its first picture for a folder entry of 3 pictures,
# one of 50 000 and a tree of 50 000 in 500 sub-folders, against a list of 3 pictures,
# in each order mode, on a private 1920 x 1080 X server.
#
# Usage: bench/folder_latency.sh BUILD [--runs N] [--count N] [--tree-folders N] [--modes 0,1,2]
#   e.g. bench/folder_latency.sh build/release --runs 5
#   Tools: Xvfb, python3, libX11.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for t in Xvfb python3; do
  command -v "$t" >/dev/null || { echo "missing tool: $t" >&2; exit 1; }
done
exec python3 "$here/folder_latency.py" "$@"
