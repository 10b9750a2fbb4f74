#!/usr/bin/env bash
# Installs the built project into a scratch prefix, then builds and runs a C program against it,
# once through the CMake package and once through pkg-config.
set -euo pipefail
build_dir=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
for f in include/qor/codec.h lib/libqor.a lib/cmake/qor/qorConfig.cmake lib/pkgconfig/qor.pc; do
  found=$(find "$work/prefix" -path "*${f#lib/}" | head -n 1)
  [ -n "$found" ] || { echo "missing after install: $f"; exit 1; }
done

cmake -S "$source_dir/consumer" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
"$work/consumer/consumer"

pcdir=$(dirname "$(find "$work/prefix" -name qor.pc | head -n 1)")
sed -i "s|^prefix=.*|prefix=$work/prefix|" "$pcdir/qor.pc"
# shellcheck disable=SC2046
cc -o "$work/consumer_pc" "$source_dir/consumer/main.c" $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs qor)
"$work/consumer_pc"
