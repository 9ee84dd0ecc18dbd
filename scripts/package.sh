#!/bin/bash
# Builds the Debian package of Velora into build/package/: the programs, the MP3 decoder
# library, the demo saver with its screensaver entry, the manual pages and the
# documentation, as `cmake --install` puts them under /usr. CPack's DEB generator makes
# it from the install rules, and dpkg-shlibdeps names the libraries it is linked with in
# its Depends (the ones opened at run time are named in cmake/install.cmake).
#
#   bash scripts/package.sh            # a release build of its own in build/package/tree
#   bash scripts/package.sh BUILD_DIR  # the programs of an existing build (test.sh's)
set -euo pipefail
cd "$(dirname "$0")/.."

out=build/package
tree=${1:-$out/tree}
mkdir -p "$out"
if [ $# -eq 0 ]; then
  bash scripts/setup.sh
  cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELORA_TESTS=OFF \
    -DVELORA_BENCH=OFF >/dev/null
fi
cmake --build "$tree" -j "$(nproc)" --target velora velora-saver mpegdll velora_dist
rm -f "$out"/velora_*.deb
if ! cpack --config "$tree/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log" >&2
  exit 1
fi
rm -rf "$out/_CPack_Packages"
deb=$(ls "$out"/velora_*.deb)
echo "package: $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends
