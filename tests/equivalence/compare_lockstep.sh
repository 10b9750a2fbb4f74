#!/bin/sh
# Builds the codec of a git revision and the codec in the working tree as shared libraries (with
# the project's CMake flags, in build/equivalence) and feeds both the same generated
# CompressBuffer calls in lockstep (lockstep_compress.cpp): the strongest check that a change
# keeps every output byte, status and caller variable.
#
# Usage: tests/equivalence/compare_lockstep.sh [revision] [arguments of lockstep_compress after NEW.so]
#   revision defaults to HEAD; the arguments to "1 2000" (series 1: 2000 cases). A second run with
#   "--big 1 40" streams 40 MiB through every level and mode, past the position rebase.
#   A reported case is written into the current folder.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
rev=${1:-HEAD}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- 1 2000
build=$("$here/build_reference.sh" "$rev" lockstep_compress qor_codec_reference qor_codec_current)
"$build/lockstep_compress" "$build/libqor_codec_reference.so" "$build/libqor_codec_current.so" "$@"
