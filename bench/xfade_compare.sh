#!/bin/bash
# Times one composed 1920x1080 frame of our effects against the nearest transitions of
# FFmpeg's xfade filter, run single-threaded, and prints one table.
#
# Usage: bench/xfade_compare.sh [BUILD_DIR]   (a release build with VELORA_BENCH=ON;
#        default build/release).  REPS (default 3) and FRAMES (default 150) tune the run.
#
# Ours: BM_ComposeFrame/N of styles_bench, one composed frame through the transition
# control (reset to the old image, draw the effect), CPU time per frame.
# Theirs: xfade over two generated streams of FRAMES frames whose whole length is the
# transition, written to the null muxer with -filter_threads 1 -threads 1; the CPU time
# (user + system, from -benchmark) of the same pipeline without xfade is subtracted and
# the rest divided by the frames. xfade only works on planar formats; both streams are
# gbrp (planar 8-bit RGB, its fastest format and the one nearest to our 24-bit frames).
# The streams are made inside the one filter graph (no input demuxers, whose threads
# would add their own CPU time) from plain colours: cheap to make, which keeps the
# baseline and its noise small; none of these xfade transitions costs more or less for
# other content.
# The machine may be shared: the pairs run interleaved, REPS times, and medians count.
#
# Goals checked: every style within 25 times the frame-copy floor (full catalog run);
# every style here at least 3 times faster than xfade; the median of the ratios >= 10.
set -euo pipefail

BUILD=${1:-build/release}
BENCH=$BUILD/bench/styles_bench
REPS=${REPS:-3}
FRAMES=${FRAMES:-150}
RATE=25

if [[ ! -x $BENCH ]]; then
  echo "xfade_compare: $BENCH not found (configure with -DVELORA_BENCH=ON, build styles_bench)" >&2
  exit 1
fi
command -v ffmpeg >/dev/null || { echo "xfade_compare: ffmpeg is not installed" >&2; exit 1; }
command -v python3 >/dev/null || { echo "xfade_compare: python3 is not installed" >&2; exit 1; }

# Our style, xfade's transition: the nearest equivalent in geometry and in work per pixel.
PAIRS=(
  "118 fade"
  "5 wiperight" "6 wipeleft" "22 wipedown" "23 wipeup"
  "3 slideleft" "4 slideright" "20 slideup" "21 slidedown"
  "129 slideright" "130 slideleft" "133 slidedown" "134 slideup"
  "84 circleopen" "85 circleclose"
  "53 rectcrop" "11 vertopen" "28 horzopen"
  "169 dissolve" "168 pixelize" "144 radial"
  "131 squeezeh" "135 squeezev"
)

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
RESULTS=$WORK/results.txt
: >"$RESULTS"

SECONDS_LEN=$(python3 -c "print($FRAMES / $RATE)")
SOURCES="color=c=0x2080C0:s=1920x1080:r=$RATE:d=$SECONDS_LEN,format=gbrp[a];\
color=c=0xC04020:s=1920x1080:r=$RATE:d=$SECONDS_LEN,format=gbrp[b]"

# CPU seconds (user + system) of one ffmpeg run with the filter graph.
ffmpeg_cpu() {
  local graph=$1
  ffmpeg -hide_banner -nostdin -benchmark -filter_threads 1 -threads 1 \
    -filter_complex "$SOURCES;$graph" -f null - 2>&1 |
    python3 -c '
import re, sys
m = re.search(r"bench: utime=([0-9.]+)s stime=([0-9.]+)s", sys.stdin.read())
if not m: sys.exit("no -benchmark line from ffmpeg")
print(float(m.group(1)) + float(m.group(2)))'
}

# Our CPU time per frame in microseconds for a benchmark filter.
ours_us() {
  "$BENCH" --benchmark_filter="$1" --benchmark_min_time=0.3 --benchmark_format=json 2>/dev/null |
    python3 -c '
import json, sys
for b in json.load(sys.stdin)["benchmarks"]:
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b["time_unit"]]
    print(b["cpu_time"] * scale)
    break'
}

for ((rep = 1; rep <= REPS; ++rep)); do
  echo "xfade_compare: round $rep of $REPS" >&2
  echo "floor $(ours_us '^BM_FrameCopyFloor$')" >>"$RESULTS"
  for pair in "${PAIRS[@]}"; do
    read -r style transition <<<"$pair"
    ours=$(ours_us "^BM_ComposeFrame/$style\$")
    with=$(ffmpeg_cpu "[a][b]xfade=transition=$transition:duration=$SECONDS_LEN:offset=0")
    without=$(ffmpeg_cpu "[b]nullsink;[a]null")
    echo "pair $style $transition $ours $with $without" >>"$RESULTS"
  done
done

# Every style of the catalog beside the floor, in one run.
echo "xfade_compare: the whole catalog" >&2
"$BENCH" --benchmark_filter='BM_FrameCopyFloor|BM_ComposeFrame' --benchmark_min_time=0.05 \
  --benchmark_format=json 2>/dev/null >"$WORK/catalog.json"

python3 - "$RESULTS" "$WORK/catalog.json" "$FRAMES" <<'PY'
import json, statistics, sys

results, catalog, frames = sys.argv[1], sys.argv[2], int(sys.argv[3])
floors, pairs, order = [], {}, []
for line in open(results):
    f = line.split()
    if f[0] == "floor":
        floors.append(float(f[1]))
    else:
        key = (int(f[1]), f[2])
        if key not in pairs:
            pairs[key] = ([], [])
            order.append(key)
        pairs[key][0].append(float(f[3]))
        pairs[key][1].append((float(f[4]) - float(f[5])) / frames * 1e6)

floor = statistics.median(floors)
print(f"frame-copy floor (1920x1080, 24-bit): {floor:.1f} us\n")
print(f"{'style':>5}  {'xfade':<12} {'ours us':>9} {'xfade us':>9} {'ratio':>7}  {'ours/floor':>10}")
ratios = []
for key in order:
    ours = statistics.median(pairs[key][0])
    theirs = statistics.median(pairs[key][1])
    ratio = theirs / ours if ours > 0 else float("inf")
    ratios.append(ratio)
    print(f"{key[0]:>5}  {key[1]:<12} {ours:>9.1f} {theirs:>9.1f} {ratio:>6.1f}x  {ours / floor:>9.1f}x")

data = json.load(open(catalog))["benchmarks"]
scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}
cat_floor = next(b["cpu_time"] * scale[b["time_unit"]] for b in data if b["name"] == "BM_FrameCopyFloor")
styles = [(int(b["name"].split("/")[1]), b["cpu_time"] * scale[b["time_unit"]])
          for b in data if b["name"].startswith("BM_ComposeFrame/")]
worst = max(styles, key=lambda s: s[1])
over = [s for s, t in styles if t > 25 * cat_floor]

print()
ok1 = not over and len(styles) == 172
print(f"goal 1, every style within 25x the floor: {'met' if ok1 else 'NOT met'} "
      f"({len(styles)} styles, floor {cat_floor:.1f} us, slowest style {worst[0]} at "
      f"{worst[1]:.1f} us = {worst[1] / cat_floor:.1f}x{'; over: ' + str(over) if over else ''})")
slow = [k[0] for k, r in zip(order, ratios) if r < 3]
print(f"goal 2, every style here at least 3x faster than xfade: {'met' if not slow else 'NOT met: ' + str(slow)} "
      f"(lowest {min(ratios):.1f}x)")
med = statistics.median(ratios)
print(f"goal 3, median ratio at least 10: {'met' if med >= 10 else 'NOT met'} (median {med:.1f}x)")
PY
