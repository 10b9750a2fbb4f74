#!/bin/sh
# Compares everything the decompressor shows its caller (statuses, caller variables and the
# destination buffer after every call) between the codec in the working tree and the codec of a
# git revision, over a directory of files, with many calling patterns and damaged streams.
#
# Usage: bench/compare_decoder.sh [revision] [directory]
#   revision defaults to HEAD, directory to the test corpus. On a difference, rerun both
#   digests with --calls to see the first call where they part.
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
rev=${1:-HEAD}
dir=${2:-$repo/../shared/corpus}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/ref"
git -C "$repo" archive "$rev" codec | tar -x -C "$work/ref"

build() {  # build <codec tree> <output>
    c++ -std=c++20 -O2 -fno-exceptions -fno-rtti -I"$1/codec/include" -I"$1/codec/src" \
        -c "$1"/codec/src/*.cpp
    c++ -std=c++20 -O2 -I"$repo/codec/include" -DQOR_CORPUS_DIR="\"$dir\"" \
        "$repo/bench/decode_digest.cpp" ./*.o -o "$2"
    rm -f ./*.o
}
(cd "$work" && build "$work/ref" "$work/digest-ref" && build "$repo" "$work/digest-new")
"$work/digest-ref" "$dir" > "$work/ref.txt" &
"$work/digest-new" "$dir" > "$work/new.txt"
wait
if cmp -s "$work/ref.txt" "$work/new.txt"; then
    echo "same decoder output as $rev: $(wc -l < "$work/new.txt") file/setting/pattern lines"
else
    diff "$work/ref.txt" "$work/new.txt" | head -40
    echo "DECODER OUTPUT DIFFERS from $rev"
    exit 1
fi
