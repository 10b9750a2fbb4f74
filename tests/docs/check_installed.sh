#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that the manual pages, the bash completion
# and (with the desktop program) the icons are where man, bash-completion and icon themes look.
set -euo pipefail
build_dir=$1
with_ui=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build_dir" --prefix "$prefix" >/dev/null

need() { [ -f "$prefix/$1" ] || { echo "missing after install: $1"; exit 1; }; }
need share/man/man1/qor.1
completions=$(pkg-config --variable=completionsdir bash-completion)
need "${completions#"$(pkg-config --variable=prefix bash-completion)"/}/qor"
# man finds the page under the prefix by name.
MANPATH="$prefix/share/man" man -w qor | grep -q "^$prefix/" || { echo "man does not find qor"; exit 1; }

if [ "$with_ui" = 1 ]; then
  need share/man/man1/winqor.1
  for icon in apps/winqor mimetypes/application-x-qor; do
    need "share/icons/hicolor/scalable/$icon.svg"
    for size in 16 22 24 32 48 64 128 256; do
      png="share/icons/hicolor/${size}x${size}/$icon.png"
      need "$png"
      # A PNG's width and height are the big-endian words at bytes 16 and 20.
      read -r width height < <(od -An -tu1 -j16 -N8 "$prefix/$png" |
        awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')
      [ "$width $height" = "$size $size" ] || { echo "$png is $width x $height"; exit 1; }
    done
  done
fi
echo "installed: manual pages and completion$([ "$with_ui" = 1 ] && echo ", icons")"
