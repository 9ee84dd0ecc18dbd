#!/usr/bin/env bash
# Peak resident memory of a show of real photos at 1920x1080, savers alternated in one
# run: each template given is packed with the same sixteen photos (JPEG up to
# 5640x3172, PNG up to 3840x2400, two 4096x4096 WebP) from Debian's wallpaper packages,
# then shown on a private 1920x1080x24 Xvfb for SECONDS.
#   bash bench/show_memory.sh BUILD_DIR [SECONDS] [ROUNDS] [TEMPLATE ...]
# TEMPLATE defaults to BUILD_DIR's saver. The packages are downloaded once with
# apt-get download into BUILD_DIR/photos. Reported per template, median over rounds:
# the peak resident memory (VmHWM), and at the largest sample taken (every 0.2 s) its
# anonymous, file-backed and shared-memory parts, with the processor seconds used.
# PHOTOS="name ..." shows only those of the sixteen (to see what one format costs).
# LIBRARIES=N also lists, per template, the N shared libraries with the most resident
# memory at the largest sample of the last round (resident, and the part of it that is
# private and anonymous: relocated data), with their count and total.
set -euo pipefail
build=$(cd "${1:?usage: show_memory.sh BUILD_DIR [SECONDS] [ROUNDS] [TEMPLATE ...]}" && pwd)
seconds=${2:-60}
rounds=${3:-1}
shift $(($# < 3 ? $# : 3))
templates=("$@")
[ ${#templates[@]} -gt 0 ] || templates=("$build/src/saver/velora-saver")
tool="$build/src/tools/velora"

photos="$build/photos"
if [ ! -f "$photos/.complete" ]; then
  mkdir -p "$photos/deb"
  (cd "$photos/deb" && apt-get download gnome-backgrounds mate-backgrounds ukui-wallpapers)
  for deb in "$photos"/deb/*.deb; do dpkg-deb -x "$deb" "$photos/tree"; done
  touch "$photos/.complete"
fi
pictures=()
for name in ${PHOTOS:-Elephants_5640x3172.jpg Elephants_3840x2160.jpg rhythm.jpg \
  2004default.jpg the-mouse.jpg string.jpg firstgeneration.jpg Wood.jpg TwoWings.jpg \
  focal-ubuntukylin.png fluent-color.png goldfish.png calla.png Ubuntu-Mate-Cold-no-logo.png \
  adwaita-d.webp pixels-l.webp}; do
  file=$(find "$photos/tree" -name "$name" | head -n 1)
  [ -n "$file" ] || { echo "missing photo $name" >&2; exit 1; }
  pictures+=("$file")
done

. "$(dirname "$0")/xvfb_session.sh"
start_xvfb 1920x1080x24
private_desktop_folders

{
  printf '[Set]\nImageInterval=2\nEffectSpeed2=2\nImageSequence=0\nPlayMusic=0\nOnlyEscKeyExit=1\n'
  printf '[Pictures]\n'
  for p in "${pictures[@]}"; do printf '%s=1\n' "$p"; done
} >"$work/photos.002"
for i in "${!templates[@]}"; do
  "$tool" pack --template "${templates[$i]}" --settings "$work/photos.002" \
    --out "$work/saver$i.scr" >/dev/null
done

hz=$(getconf CLK_TCK)
for round in $(seq "$rounds"); do
  for i in "${!templates[@]}"; do
    "$work/saver$i.scr" /s >/dev/null 2>&1 &
    show=$!
    end=$(($(date +%s) + seconds))
    best=0 parts="0 0 0"
    while kill -0 "$show" 2>/dev/null && [ "$(date +%s)" -lt "$end" ]; do
      read -r rss anon file shmem < <(awk '/^VmRSS/ {r=$2} /^RssAnon/ {a=$2} /^RssFile/ {f=$2}
        /^RssShmem/ {s=$2} END {print r+0, a+0, f+0, s+0}' "/proc/$show/status" 2>/dev/null ||
        echo 0 0 0 0)
      if [ "$rss" -gt "$best" ]; then
        best=$rss parts="$anon $file $shmem"
        [ -z "${LIBRARIES:-}" ] || cp "/proc/$show/smaps" "$work/smaps$i" 2>/dev/null || true
      fi
      sleep 0.2
    done
    hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$show/status" 2>/dev/null || echo 0)
    cpu=$(awk -v hz="$hz" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$show/stat" 2>/dev/null ||
      echo 0)
    kill -TERM "$show" 2>/dev/null || true
    wait "$show" 2>/dev/null || true
    echo "$i $hwm $parts $cpu" >>"$work/results"
  done
done

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)   $rounds rounds of ${seconds}s, ${#pictures[@]} photos, 1920x1080"
for i in "${!templates[@]}"; do echo "template $i: ${templates[$i]}"; done
printf '%-9s %9s %9s %9s %10s %7s\n' template peak_MB anon_MB file_MB shmem_MB cpu_s
awk '
  { for (k = 2; k <= 6; k++) v[$1, k] = v[$1, k] " " $k; seen[$1] = 1 }
  function median(list,   n, a, i, j, t) {
    n = split(list, a, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  END {
    for (t in seen)
      printf "%-9s %9.1f %9.1f %9.1f %10.1f %7.2f\n", t, median(v[t, 2]) / 1024,
        median(v[t, 3]) / 1024, median(v[t, 4]) / 1024, median(v[t, 5]) / 1024, median(v[t, 6])
  }' "$work/results" | sort

[ -n "${LIBRARIES:-}" ] || exit 0
for i in "${!templates[@]}"; do
  [ -f "$work/smaps$i" ] || continue
  echo "template $i: shared libraries at the largest sample (MB resident, anonymous)"
  awk -v top="$LIBRARIES" '
    /^[0-9a-f]+-[0-9a-f]+ / { lib = ($6 ~ /\.so/) ? $6 : ""; sub(/.*\//, "", lib); next }
    lib != "" && /^Rss:/ { rss[lib] += $2 }
    lib != "" && /^Anonymous:/ { anon[lib] += $2 }
    END {
      for (l in rss) { n++; total += rss[l]; total_anon += anon[l] }
      printf "  %d libraries, %.1f MB resident, %.1f MB of it anonymous\n", n, total / 1024,
        total_anon / 1024
      for (l in rss) printf "%d %s %.2f %.2f\n", rss[l], l, rss[l] / 1024, anon[l] / 1024
    }' "$work/smaps$i" | sort -k1,1nr | awk -v top="$LIBRARIES" '
    /^  / { print; next } ++k <= top { printf "  %-32s %6.2f %6.2f\n", $2, $3, $4 }'
done
