#!/bin/bash
# The user-interface thread's cost per MP3 player call on a 5-minute 320 kbit/s track.
# Needs ffmpeg. Usage: bench/music_ui_calls.sh BUILD_DIR [ROUNDS]
set -euo pipefail
build=${1:?build folder}
rounds=${2:-10}
work=$(mktemp -d "${TMPDIR:-/tmp}/velora-music-calls.XXXXXX")
trap 'rm -rf "$work"' EXIT

ffmpeg -hide_banner -loglevel error -f lavfi \
  -i "sine=frequency=440:sample_rate=44100:duration=300" \
  -ac 2 -c:a libmp3lame -b:a 320k "$work/long.mp3"
# The same track without its Xing/Info header, where the length must be counted.
ffmpeg -hide_banner -loglevel error -i "$work/long.mp3" -c:a copy -write_xing 0 "$work/plain.mp3"

for track in long plain; do
  echo "== $track.mp3"
  "$build/bench/music_ui_calls" "$(dirname "$(find "$build/src" -name 'mpegdll.so' | head -1)")" \
    "$work/$track.mp3" "$work/out.pcm" "$rounds"
done
