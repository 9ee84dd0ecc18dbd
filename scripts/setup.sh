#!/bin/bash
# Installs every Debian package that the build, the tests, the demo and the Windows
# cross builds need. Idempotent: installs only what is missing, without recommends.
# Never adds the i386 architecture: the Windows programs run under wine64 directly.
set -euo pipefail

PACKAGES=(
  # native build and tests
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libx11-dev
  # Linux backend: show windows and input, pictures, text
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libfontconfig-dev
  libjpeg62-turbo-dev libpng-dev libwebp-dev libheif-dev libtiff-dev libgif-dev
  libxtst-dev libxfixes-dev libxrandr-dev libxext-dev
  # fonts: metric-compatible stand-ins for the classic Windows names, and Japanese
  fonts-liberation2 fonts-croscore fonts-dejavu-core fonts-ipafont-gothic
  # Windows cross builds and the wine64 runs
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev
  wine64
  # windows under a virtual display for the end-to-end tests and the demo
  xvfb xauth xdotool x11-apps imagemagick
  # a real screen-saver daemon for the end-to-end tests (xscreensaver-command is in
  # xscreensaver, the programs of its default list in xscreensaver-data)
  xscreensaver xscreensaver-data
  # formatting, and a compiler cache for repeated builds
  clang-format ccache
  # the fuzz targets: clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  # settings dialog on Linux
  libgtk-3-dev
  # music: MP3 decoding, the media and web players
  libmpg123-dev libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # news: downloads, the feed reader, the article layout
  libcurl4-openssl-dev libpugixml-dev liblitehtml-dev libgumbo-dev
  # source packages of libraries built for the Windows cross builds; dpkg-shlibdeps for
  # the Debian package's dependencies
  dpkg-dev curl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "setup: all packages present"
fi
