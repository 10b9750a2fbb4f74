#!/bin/sh
# Configures build/equivalence (release, without the desktop program and the benchmarks) with
# the codec of a git revision as the reference, builds the given targets, and prints the folder
# that holds them. The compare_*.sh scripts call it.
#
# Usage: tests/equivalence/build_reference.sh <revision> <target>...
set -eu
repo=$(cd "$(dirname "$0")/../.." && pwd)
rev=$1
shift
if ! commit=$(git -C "$repo" rev-parse --verify --quiet "$rev^{commit}"); then
    echo "no such revision in this clone: $rev" >&2
    exit 2
fi
build=${QOR_EQUIVALENCE_BUILD:-$repo/build/equivalence}
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQOR_BUILD_UI=OFF \
    -DQOR_BUILD_BENCH=OFF -DQOR_REFERENCE_REVISION="$commit" >&2
cmake --build "$build" --target "$@" >&2
echo "$build/tests/equivalence"
