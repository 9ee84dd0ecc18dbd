# Sourced by the benchmark scripts that run on a private X server: makes the scratch
# folder $work, starts Xvfb with the screen given as WxHxD on a free display, exports
# DISPLAY, and removes both on exit. $xvfb is the server's process id.
# VELORA_XVFB_DISPLAY=N takes display :N instead of the first free one.
start_xvfb() {
  work=$(mktemp -d)
  exec 3>"$work/display"
  Xvfb ${VELORA_XVFB_DISPLAY:+":$VELORA_XVFB_DISPLAY"} -displayfd 3 -screen 0 "$1" \
    -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$work"' EXIT
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(head -n1 "$work/display")"
}

# The desktop folders a saver reads and writes, inside $work.
private_desktop_folders() {
  export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
  mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
}
