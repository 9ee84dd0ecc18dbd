#!/usr/bin/env bash
# A show at speed 1 on a private 1920x1080x24 Xvfb, two saver builds alternated in one
# run (the one before a change and the one after it, or any two):
#   bash bench/show_compare.sh BUILD_DIR SAVER_A SAVER_B [ROUNDS] [SECONDS]
# Each run shows two 1920x1080 pictures in turn (one-second interval, speed 1, the style
# "Reveal from left") for SECONDS (30). Reported per saver, median over rounds: the frame
# rate of the transitions as the screen shows them (BUILD_DIR/bench/screen_frame_rate),
# the processor seconds the saver used, and its peak resident memory.
set -euo pipefail
build=${1:?usage: show_compare.sh BUILD_DIR SAVER_A SAVER_B [ROUNDS] [SECONDS]}
saver_a=${2:?}
saver_b=${3:?}
rounds=${4:-3}
seconds=${5:-30}
meter="$build/bench/screen_frame_rate"
[ -x "$meter" ] || { echo "no $meter (configure with VELORA_BENCH=ON)" >&2; exit 1; }

. "$(dirname "$0")/xvfb_session.sh"
start_xvfb 1920x1080x24
private_desktop_folders

python3 - "$work" <<'PY'
import sys
for name, rgb in (("red", (220, 30, 30)), ("blue", (30, 30, 220))):
    with open(f"{sys.argv[1]}/{name}.ppm", "wb") as f:
        f.write(b"P6\n1920 1080\n255\n" + bytes(rgb) * (1920 * 1080))
PY

hz=$(getconf CLK_TCK)
run() {  # run LABEL SAVER
  local dir="$work/$1"
  mkdir -p "$dir"
  cp "$2" "$dir/show.scr"
  printf '[Set]\nImageInterval=1\nEffectSpeed2=1\nImageSequence=0\nuseeffects=5,\nPlayMusic=0\nOnlyEscKeyExit=1\n[Pictures]\n%s=1\n%s=1\n' \
    "$work/red.ppm" "$work/blue.ppm" >"$dir/show.002"
  "$dir/show.scr" /s >/dev/null 2>&1 &
  local show=$!
  # Transitions after the first picture; the meter ends by itself.
  local fps
  fps=$("$meter" 6 "$((seconds - 2))" 540 | awk '/^median_fps/ {print $2}') || true
  while kill -0 "$show" 2>/dev/null && [ $(($(date +%s) - start)) -lt "$seconds" ]; do
    sleep 0.5
  done
  local cpu peak
  cpu=$(awk -v hz="$hz" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$show/stat")
  peak=$(awk '/VmHWM/ { printf "%.1f", $2 / 1024 }' "/proc/$show/status")
  kill -TERM "$show" 2>/dev/null || true
  wait "$show" 2>/dev/null || true
  echo "$1 ${fps:-0} $cpu $peak" >>"$work/results"
}

for round in $(seq "$rounds"); do
  start=$(date +%s); run A "$saver_a"
  start=$(date +%s); run B "$saver_b"
done

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)   $rounds rounds of ${seconds}s, 1920x1080, speed 1"
echo "A: $saver_a"
echo "B: $saver_b"
printf '%-6s %12s %12s %12s\n' saver screen_fps cpu_s peak_MB
awk '
  { fps[$1] = fps[$1] " " $2; cpu[$1] = cpu[$1] " " $3; peak[$1] = peak[$1] " " $4 }
  function median(list,   n, a, i, j, t) {
    n = split(list, a, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  END { for (s in fps) printf "%-6s %12.1f %12.2f %12.1f\n", s, median(fps[s]), median(cpu[s]), median(peak[s]) }
' "$work/results" | sort
