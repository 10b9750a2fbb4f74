#!/bin/sh
# Builds the codec of a git revision and the codec in the working tree as shared libraries and
# feeds both the same generated CompressBuffer calls in lockstep (lockstep_compress.cpp): the
# strongest check that a change keeps every output byte, status and caller variable.
#
# Usage: bench/compare_lockstep.sh [revision] [arguments of lockstep_compress after NEW.so]
#   revision defaults to HEAD; the arguments to "1 2000" (series 1: 2000 cases). A second run with
#   "--big 1 40" streams 40 MiB through every level and mode, past the position rebase.
#   A reported case is written into the current folder.
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
rev=${1:-HEAD}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- 1 2000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/ref"
git -C "$repo" archive "$rev" codec | tar -x -C "$work/ref"
library() {  # library <codec tree> <output>
    c++ -std=c++20 -O2 -fPIC -shared -fno-exceptions -fno-rtti -I"$1/codec/include" \
        -I"$1/codec/src" "$1"/codec/src/*.cpp -o "$2"
}
library "$work/ref" "$work/old.so" & old=$!
library "$repo" "$work/new.so" & new=$!
c++ -std=c++20 -O2 -I"$repo/codec/include" -DQOR_CORPUS_DIR="\"$repo/../shared/corpus\"" \
    "$repo/bench/lockstep_compress.cpp" -o "$work/lockstep_compress" -ldl
wait $old
wait $new
"$work/lockstep_compress" "$work/old.so" "$work/new.so" "$@"
