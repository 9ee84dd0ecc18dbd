#!/usr/bin/env bash
# Full-frame presentation cost on a private 1920x1080x24 Xvfb, beside the frame-copy
# floor, the ways alternated round by round in one run:
#   bash bench/present_compare.sh BUILD_DIR [ROUNDS] [FRAMES] [BEFORE_BUILD_DIR]
# With BEFORE_BUILD_DIR (a build of an earlier version), that build's way of presenting
# runs in the same rounds as the row "surface-before". The ways are those of
# present_bench.cpp; "shm32" is the bound of any presentation on X (an image the server
# has read before), "surface32" that of a frame composed in the window's 32-bit format,
# "shm-double" two images in turn (the server copies one while we convert into the
# other); "bands-N" the presenter with bands of N rows (set BANDS="bands-N ..." to choose
# others; the window's own way, "surface", puts a 1920x1080 frame at once). WAYS="copy surface ..."
# runs only the ways named (keep copy among them: the floor).
# For each way, the median over rounds of: the wall milliseconds per frame (as the show
# waits for it); this process's processor milliseconds per frame; the milliseconds per
# frame it waited, runnable, for a processor (wait_ms; "-" for -composing ways and older
# builds); the X server's processor milliseconds and its waits for a processor per frame
# (over the whole run of the way, its start included); wall and processor time as
# multiples of the floor's.
set -euo pipefail
build=${1:?usage: present_compare.sh BUILD_DIR [ROUNDS] [FRAMES]}
rounds=${2:-5}
frames=${3:-200}
before=${4:-}
bench="$build/bench/present_bench"
[ -x "$bench" ] || { echo "no $bench (configure with VELORA_BENCH=ON)" >&2; exit 1; }
[ -z "$before" ] || [ -x "$before/bench/present_bench" ] ||
  { echo "no $before/bench/present_bench" >&2; exit 1; }

. "$(dirname "$0")/xvfb_session.sh"
start_xvfb 1920x1080x24

server_ticks() { awk '{print $14 + $15}' "/proc/$xvfb/stat"; }
server_delay() { awk '{print $2}' "/proc/$xvfb/schedstat"; }  # ns waited for a processor
hz=$(getconf CLK_TCK)

order="copy surface surface-composing ${before:+surface-before} ${BANDS:-bands-540 bands-270 bands-135}"
order="$order shm32 shm-double sdl-surface surface32"
order="$order texture-software texture"
order=${WAYS:-$order}  # WAYS="copy surface ...": only those, in that order
for round in $(seq "$rounds"); do
  for mode in $order; do
    program=$bench way=$mode
    [ "$mode" = surface-before ] && program="$before/bench/present_bench" way=surface
    ticks_before=$(server_ticks) delay_before=$(server_delay)
    line=$("$program" "$way" "$frames" 2>/dev/null) || { echo "$mode failed" >&2; continue; }
    ticks_after=$(server_ticks) delay_after=$(server_delay)
    # Frames presented: the measured ones and ten of warm-up.
    server=$(awk -v t=$((ticks_after - ticks_before)) -v d=$((delay_after - delay_before)) \
      -v hz="$hz" -v n=$((frames + 10)) 'BEGIN { printf "%.3f %.3f", t * 1000 / hz / n, d / 1e6 / n }')
    # wall, cpu, the server's cpu and wait, our wait (- where the program does not tell).
    read -r _ wall cpu wait <<<"$line"
    echo "$mode $wall $cpu $server ${wait:--}" >>"$work/results"
  done
done

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)   $rounds rounds x $frames frames, 1920x1080"
printf '%-18s %10s %10s %10s %10s %10s %8s %8s\n' way wall_ms cpu_ms server_ms wait_ms \
  srv_wait_ms wall/cp cpu/cp
awk -v order="$order" '
  { wall[$1] = wall[$1] " " $2; cpu[$1] = cpu[$1] " " $3; srv[$1] = srv[$1] " " $4
    swait[$1] = swait[$1] " " $5; if ($6 != "-") wait[$1] = wait[$1] " " $6 }
  function median(list,   n, a, i, j, t) {
    n = split(list, a, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  END {
    floor_wall = median(wall["copy"]); floor_cpu = median(cpu["copy"])
    n = split(order, ways, " ")
    for (k = 1; k <= n; k++) {
      m = ways[k]; if (!(m in wall)) continue
      w = median(wall[m]); c = median(cpu[m]); s = median(srv[m]); sw = median(swait[m])
      ow = (m in wait) ? sprintf("%.3f", median(wait[m])) : "-"
      printf "%-18s %10.3f %10.3f %10.3f %10s %10.3f %8.1f %8.1f\n", m, w, c, s, ow, sw,
        w / floor_wall, c / floor_cpu
    }
  }' "$work/results"
