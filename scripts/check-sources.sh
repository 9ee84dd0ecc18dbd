#!/bin/bash
# Checks that keep the sources in shape: every C++ source formatted by clang-format, and
# the layer rules of the includes (the portable core never includes a backend, an
# operating system's or a toolkit's header; the small helpers of common/ and the effects
# of transitions/ include nothing of the platform). Prints each offence and exits 1 when
# there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
fail() {
  printf '%s\n' "$1"
  status=1
}

# Formatting: clang-format's own verdict on every tracked source.
mapfile -t sources < <(git ls-files -- '*.cpp' '*.h' '*.hpp')
if ((${#sources[@]})); then
  if ! clang-format --dry-run -Werror "${sources[@]}" 2>/tmp/velora-format.$$; then
    grep -E '^[^ ].*: (error|warning):' /tmp/velora-format.$$ | cut -d: -f1 | sort -u |
      while read -r file; do printf 'not formatted: %s (clang-format -i %s)\n' "$file" "$file"; done
    status=1
  fi
  rm -f /tmp/velora-format.$$
fi

# The folders of the portable core, and what each may include with quotes.
core_folders=(src/common src/transitions src/host src/slideshow src/music src/news src/config)

# Angle-bracket includes the core may use: the standard library (names without a dot or
# a slash), the compiler's vector intrinsics, and portable libraries that are not an
# operating system's or a toolkit's (zlib, the XML reader, the HTML layout engine, the
# WebP decoder).
allowed_angle='^(<[a-z_0-9]+>|<[a-z]*intrin\.h>|<zlib\.h>|<pugixml\.hpp>|<litehtml/litehtml\.h>|<webp/decode\.h>)$'

check_includes() {
  local folder=$1 quoted_forbidden=$2
  local file line target
  while IFS= read -r file; do
    while IFS= read -r line; do
      target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*//; s/[[:space:]].*$//' <<<"$line")
      case $target in
        \<*)
          if ! grep -Eq "$allowed_angle" <<<"$target"; then
            fail "layer: $file includes $target (an operating system, toolkit or backend header)"
          fi
          ;;
        \"*)
          if grep -Eq "$quoted_forbidden" <<<"$target"; then
            fail "layer: $file includes $target"
          fi
          ;;
      esac
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$file" || true)
  done < <(git ls-files -- "$folder/*.cpp" "$folder/*.h")
}

backend='^"platform/(posix|win32|headless)/'
for folder in "${core_folders[@]}"; do
  case $folder in
    # std only: neither the platform nor a subsystem above them.
    src/common) check_includes "$folder" '^"(platform|host|slideshow|transitions|music|news|config|tools)/' ;;
    src/transitions) check_includes "$folder" '^"(platform|host|slideshow|music|news|config|tools)/' ;;
    *) check_includes "$folder" "$backend" ;;
  esac
done
# The platform interface itself and the machinery the backends share.
while IFS= read -r file; do
  while IFS= read -r line; do
    target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*//; s/[[:space:]].*$//' <<<"$line")
    case $target in
      \<*) grep -Eq "$allowed_angle" <<<"$target" ||
        fail "layer: $file includes $target (the platform interface is standard C++ only)" ;;
      \"*) grep -Eq "$backend" <<<"$target" && fail "layer: $file includes $target" ;;
    esac
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(git ls-files -- 'src/platform/*.h' 'src/platform/*.cpp' 'src/platform/common/*' | grep -Ev '^src/platform/(posix|win32|headless)/')

if ((status == 0)); then
  echo "sources: formatted, and every include within its layer"
fi
exit "$status"
