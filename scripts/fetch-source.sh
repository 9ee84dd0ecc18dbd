#!/bin/bash
# Fetches and unpacks the Debian source package of a library, for the libraries that the
# Windows cross builds compile from source (Debian builds them for Linux only).
# Usage: scripts/fetch-source.sh PACKAGE DEST_FOLDER
# The unpacked tree ends up as DEST_FOLDER/PACKAGE (the version's folder renamed). A
# private apt configuration holds the deb-src line, so the system's apt setup is
# untouched. Does nothing when DEST_FOLDER/PACKAGE already exists.
set -euo pipefail
package=$1
dest=$(mkdir -p "$2" && cd "$2" && pwd)
[ -d "$dest/$package" ] && exit 0

conf=$(mktemp -d "${TMPDIR:-/tmp}/velora-apt.XXXXXX")
trap 'rm -rf "$conf"' EXIT
mkdir -p "$conf/lists/partial" "$conf/cache/archives/partial" "$conf/sources.list.d"
cat >"$conf/sources.list" <<LIST
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
LIST
apt_options=(
  -o "Dir::Etc::SourceList=$conf/sources.list"
  -o "Dir::Etc::SourceParts=$conf/sources.list.d"
  -o "Dir::State::Lists=$conf/lists"
  -o "Dir::Cache=$conf/cache"
  -o "APT::Sandbox::User=root"
)
apt-get "${apt_options[@]}" update -qq >/dev/null
work=$(mktemp -d "$dest/.fetch.XXXXXX")
# The files of the source package, each checked against the SHA-256 sum that apt's
# signed index gives. A detached upstream signature that the archive does not serve is
# skipped: the index's sums already vouch for every file.
apt-get "${apt_options[@]}" source --print-uris -qq "$package" |
  sed -n "s/^'\\([^']*\\)' \\([^ ]*\\) [0-9]* SHA256:\\([0-9a-f]*\\)$/\\1 \\2 \\3/p" >"$work/uris"
while read -r uri name sum; do
  case "$name" in *.asc) continue ;; esac
  curl -fsSL -o "$work/$name" "$uri"
  echo "$sum  $work/$name" | sha256sum --check --quiet -
done <"$work/uris"
dsc=$(find "$work" -maxdepth 1 -name '*.dsc' | head -n 1)
[ -n "$dsc" ] || { echo "fetch-source: no source package $package" >&2; exit 1; }
# Every file was checked above, so dpkg-source need not check the signature again.
(cd "$work" && dpkg-source --no-check -x "$(basename "$dsc")" >/dev/null 2>&1)
tree=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
[ -n "$tree" ] || { echo "fetch-source: no source tree for $package" >&2; exit 1; }
mv "$tree" "$dest/$package"
rm -rf "$work"
