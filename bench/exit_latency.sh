#!/bin/bash
# Measures how long the Linux saver takes to be gone after the key, the click or SIGTERM,
# from each state a user can meet it in: mid-transition at each speed, idle, loading a
# large picture, starting (SIGTERM while it unpacks and decodes), a feed download that
# never answers (loopback server), music playing (SDL's disk driver), the live preview
# (SIGTERM and its parent window destroyed) and the settings dialog (Esc and SIGTERM).
# Prints min, median and max per state and trigger; fails when a try did not end, ended
# badly, or left files in the temporary folder.
#
# Usage: bench/exit_latency.sh [BUILD] [TRIES] [-- more options of exit_latency.py]
#   BUILD defaults to build/release, TRIES to 20. Tools: Xvfb, python3, libXtst.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/release}
tries=${2:-20}
shift $(($# > 2 ? 2 : $#))
[ "${1:-}" = "--" ] && shift
for t in Xvfb python3; do
  command -v "$t" >/dev/null || { echo "missing tool: $t" >&2; exit 1; }
done
exec python3 "$here/exit_latency.py" "$build" --tries "$tries" \
  --music "$here/../tests/data/music/stereo-44100-cbr.mp3" "$@"
