#!/bin/bash
# The user-interface thread's cost per MP3 player call on a 5-minute 320 kbit/s track, and
# the show's frame time with that track playing against without.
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

library_folder=$(dirname "$(find "$build/src" -name 'mpegdll.so' | head -1)")
for track in long plain; do
  echo "== $track.mp3"
  "$build/bench/music_ui_calls" "$library_folder" "$work/$track.mp3" "$work/out.pcm" "$rounds"
done
# The saver has SDL loaded before its first track: the first load then maps little more
# than the library itself and libmpg123.
sdl=$(/sbin/ldconfig -p | awk '/libSDL2-2.0.so.0 /{print $NF; exit}')
echo "== long.mp3, SDL loaded first as in the saver"
LD_PRELOAD="$sdl" "$build/bench/music_ui_calls" "$library_folder" "$work/long.mp3" \
  "$work/out.pcm" "$rounds"

# The sound card is SDL's disk driver, writing what would be heard, in real time, to nowhere.
echo "== the show's frame time, silent and with long.mp3 playing"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null \
  "$build/bench/music_frame_bench" "$library_folder" "$work/long.mp3" \
  --benchmark_counters_tabular=true 2>&1 | grep -v '^CRITICAL:'
