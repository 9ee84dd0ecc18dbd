#!/bin/bash
# Decoding CPU of a 5-minute 320 kbit/s MP3: our decoder library (PCM file device)
# against mpg123 -w on the same file, paired runs. Needs ffmpeg and mpg123.
# Usage: bench/mp3_compare.sh BUILD_DIR [ROUNDS]
set -euo pipefail
build=${1:?build folder}
rounds=${2:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/velora-mp3.XXXXXX")
trap 'rm -rf "$work"' EXIT

ffmpeg -hide_banner -loglevel error -f lavfi \
  -i "sine=frequency=440:sample_rate=44100:duration=300[a];anoisesrc=color=pink:sample_rate=44100:duration=300:amplitude=0.2:seed=5[b];[a][b]amix=inputs=2" \
  -ac 2 -c:a libmp3lame -b:a 320k "$work/long.mp3"

# CPU seconds (user + system) of one command.
cpu() {
  local TIMEFORMAT='%U %S'
  { time "$@" >/dev/null 2>&1; } 2>&1 | awk '{print $1 + $2}'
}

for ((i = 1; i <= rounds; i++)); do
  ours=$("$build/bench/mp3_decode" "$build/src/saver/mpegdll.so" "$work/long.mp3" "$work/ours.pcm" |
         awk '{print $2}')
  theirs=$(cpu mpg123 -q -w "$work/theirs.wav" "$work/long.mp3")
  awk -v o="$ours" -v t="$theirs" -v r="$i" \
    'BEGIN { printf "round %d: library %.3f s, mpg123 -w %.3f s, ratio %.2f\n", r, o, t, o / t }'
done
