#!/bin/bash
# Shows pictures through both platforms' savers and compares what they show: each file
# goes through `velora render --style 0` of the Linux build natively and of the Windows
# build under wine64 (the picture fitted into a 256 x 256 control, as the show prepares
# it), and the two frames are compared. Prints, per folder of pictures given, how many
# files each platform shows and the largest channel difference between the two frames
# of a picture both show, then the files that differ or that only one platform shows.
#
# Usage: bench/picture_platforms.sh LINUX_BUILD WINDOWS_BUILD FOLDER...
#   (LINUX_BUILD: e.g. build/release; WINDOWS_BUILD: build/win64)
# The PNG test suite and libwebp's test pictures lie in Debian's source packages of
# libpng1.6 and libwebp: scripts/fetch-source.sh libpng1.6 DIR fetches the first (its
# contrib/pngsuite and contrib/testpngs), and the Windows build's own build/sources/
# libwebp holds the second (examples/, webp_js/). VELORA_WINEPREFIX: a wine prefix made
# beforehand (as scripts/test.sh makes one); JOBS: renders at a time (default 4).
set -euo pipefail
linux=${1:?usage: picture_platforms.sh LINUX_BUILD WINDOWS_BUILD FOLDER...}
windows=${2:?usage: picture_platforms.sh LINUX_BUILD WINDOWS_BUILD FOLDER...}
shift 2
here=$(cd "$(dirname "$0")/.." && pwd)
tool_linux="$linux/src/tools/velora"
tool_windows="$windows/src/tools/velora.exe"
for tool in "$tool_linux" "$tool_windows"; do
  [ -x "$tool" ] || [ -f "$tool" ] || { echo "missing $tool" >&2; exit 1; }
done
: "${VELORA_WINEPREFIX:?set VELORA_WINEPREFIX to a wine prefix made beforehand}"
export VELORA_WINEPREFIX
jobs=${JOBS:-4}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A black picture to start from: the frame at progress 100 is the new picture alone.
printf 'P6\n8 8\n255\n' >"$work/black.ppm"
head -c 192 /dev/zero >>"$work/black.ppm"

render_one() {
  local side=$1 file=$2 out=$3
  if [ "$side" = linux ]; then
    "$tool_linux" render --style 0 --progress 100 --size 256x256 --from "$work/black.ppm" \
      --to "$file" --out "$out" >/dev/null 2>&1 || true
  else
    # Wine's current drive is the root of the Linux tree: absolute paths name the files.
    "$here/scripts/wine-run" "$tool_windows" render --style 0 --progress 100 --size 256x256 \
      --from "$work/black.ppm" --to "$file" --out "$out" >/dev/null 2>&1 || true
  fi
}
export -f render_one
export tool_linux tool_windows work here

for folder in "$@"; do
  list="$work/list"
  find "$folder" -maxdepth 1 -type f | sort >"$list"
  n=0
  while read -r file; do
    n=$((n + 1))
    printf '%s\t%s\n' "$file" "$work/$(basename "$folder")-$n"
  done <"$list" >"$work/jobs"
  for side in linux windows; do
    cut -f1,2 "$work/jobs" | while IFS=$'\t' read -r file out; do
      printf '%s\0%s\0%s\0' "$side" "$file" "$out.$side.png"
    done | xargs -0 -n 3 -P "$jobs" bash -c 'render_one "$0" "$1" "$2"'
  done
  python3 - "$folder" "$work/jobs" <<'PY'
import struct, sys, zlib

def read_png(path):
    try:
        data = open(path, "rb").read()
    except OSError:
        return None
    at, idat, w, h = 8, b"", 0, 0
    while at < len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + size]
        if kind == b"IHDR":
            w, h, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour == 2, "the saver writes 8-bit RGB"
        elif kind == b"IDAT":
            idat += body
        at += 12 + size
    raw, stride, rows, prev = zlib.decompress(idat), w * 3, [], bytearray(w * 3)
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b, c = prev[i], prev[i - 3] if i >= 3 else 0
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return w, h, b"".join(rows)

folder, jobs = sys.argv[1], sys.argv[2]
shown = {"linux": 0, "windows": 0}
both, worst, notes = 0, 0, []
for line in open(jobs):
    file, out = line.rstrip("\n").split("\t")
    frames = {side: read_png(f"{out}.{side}.png") for side in shown}
    for side, frame in frames.items():
        shown[side] += frame is not None
    name = file.rsplit("/", 1)[-1]
    if frames["linux"] is None or frames["windows"] is None:
        if frames["linux"] or frames["windows"]:
            notes.append(f"  {name}: only {'Linux' if frames['linux'] else 'Windows'} shows it")
        continue
    both += 1
    a, b = frames["linux"], frames["windows"]
    diff = 255 if a[:2] != b[:2] else max((abs(x - y) for x, y in zip(a[2], b[2])), default=0)
    worst = max(worst, diff)
    if diff:
        notes.append(f"  {name}: largest channel difference {diff}")
files = sum(1 for _ in open(jobs))
print(f"{folder}: {files} files; Linux shows {shown['linux']}, Windows {shown['windows']}; "
      f"of the {both} both show, the largest channel difference is {worst}")
for n in notes:
    print(n)
PY
done
