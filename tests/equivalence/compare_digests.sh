#!/bin/sh
# Builds a digest program twice, against the codec of a git revision and against the codec in
# the working tree, runs both over a folder of files and compares what they print.
# compare_output.sh and compare_decoder.sh call it with their digest program.
#
# Usage: tests/equivalence/compare_digests.sh <digest program> <what> [revision] [folder]
#   <what> names the compared behaviour in the result line; without a folder the programs read
#   the test corpus, or the generated inputs where there is no corpus.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
program=$1
what=$2
rev=${3:-HEAD}
dir=${4:-}
build=$("$here/build_reference.sh" "$rev" "$program" "${program}_reference")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/${program}_reference" ${dir:+"$dir"} > "$work/ref.txt" &
"$build/$program" ${dir:+"$dir"} > "$work/new.txt"
wait
if cmp -s "$work/ref.txt" "$work/new.txt"; then
    echo "same $what as $rev: $(wc -l < "$work/new.txt") lines"
else
    diff "$work/ref.txt" "$work/new.txt" | head -40
    echo "$what DIFFERS from $rev"
    exit 1
fi
