#!/bin/sh
# Builds a digest program twice, against the codec of a git revision and against the codec in
# the working tree, runs both over a directory of files and compares what they print.
# compare_output.sh and compare_decoder.sh call it with their digest program.
#
# Usage: bench/compare_digests.sh <digest source> <what> [revision] [directory]
#   <what> names the compared behaviour in the result line.
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
source=$1
what=$2
rev=${3:-HEAD}
dir=${4:-$repo/../shared/corpus}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/ref"
git -C "$repo" archive "$rev" codec | tar -x -C "$work/ref"

build() {  # build <codec tree> <output>
    c++ -std=c++20 -O2 -fno-exceptions -fno-rtti -I"$1/codec/include" -I"$1/codec/src" \
        -c "$1"/codec/src/*.cpp
    c++ -std=c++20 -O2 -I"$repo/codec/include" -DQOR_CORPUS_DIR="\"$dir\"" \
        "$repo/bench/$source" ./*.o -o "$2"
    rm -f ./*.o
}
(cd "$work" && build "$work/ref" "$work/digest-ref" && build "$repo" "$work/digest-new")
"$work/digest-ref" "$dir" > "$work/ref.txt" &
"$work/digest-new" "$dir" > "$work/new.txt"
wait
if cmp -s "$work/ref.txt" "$work/new.txt"; then
    echo "same $what as $rev: $(wc -l < "$work/new.txt") lines"
else
    diff "$work/ref.txt" "$work/new.txt" | head -40
    echo "$what DIFFERS from $rev"
    exit 1
fi
