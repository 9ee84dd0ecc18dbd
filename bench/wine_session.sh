# Sourced by the benchmark scripts that run the Windows saver under wine64 on a private X
# server: the prefix (VELORA_WINEPREFIX, else the user's own), ending its wine server, the
# X server and the scratch folder $work (xvfb_session.sh), and reading the screen.
# shellcheck source=bench/xvfb_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_session.sh"
WINESERVER=/usr/lib/wine/wineserver64
[ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver)
: "${VELORA_WINEPREFIX:=${TMPDIR:-/tmp}/velora-wine-$(id -u)}"
export VELORA_WINEPREFIX

# windows_build BUILD TOOL...: $tool and $template of an x86_64 Windows build; ends the
# script when one of them, or one of the programs it needs, is missing.
windows_build() {
  local build=$1 f
  shift
  tool="$build/src/tools/velora.exe"
  template="$build/src/saver/velora-saver.scr"
  for f in "$tool" "$template"; do
    [ -f "$f" ] || { echo "missing $f" >&2; exit 1; }
  done
  for f in "$@"; do
    command -v "$f" >/dev/null || { echo "missing tool: $f" >&2; exit 1; }
  done
}

# Ends the prefix's wine server and everything it runs.
end_wine() {
  WINEPREFIX="$VELORA_WINEPREFIX" "$WINESERVER" -k >/dev/null 2>&1 || true
  WINEPREFIX="$VELORA_WINEPREFIX" "$WINESERVER" -w >/dev/null 2>&1 || true
}

# start_wine_display WxHxD: start_xvfb; $display names the server for the saver
# (scripts/wine-run takes it as VELORA_KEEP_DISPLAY), and wine ends with the run too.
start_wine_display() {
  start_xvfb "$1"
  display=$DISPLAY
  trap 'end_wine; kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$work"' EXIT
}

# pixel_sum X Y: red + green + blue (0 to 765) of the screen's pixel; empty when unread.
pixel_sum() {
  xwd -display "$display" -root -silent 2>/dev/null |
    convert xwd:- -crop "1x1+$1+$2" -format '%[fx:int(255*r+255*g+255*b)]' info: 2>/dev/null
}
