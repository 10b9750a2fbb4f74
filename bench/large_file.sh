#!/bin/sh
# File-level measurements on a generated large input: qor_bench's in-memory speed on it next to
# the corpus figure, and the qor tool compressing and decompressing it as files (time, MB/s and
# peak memory from /usr/bin/time -v).
#
# Usage: bench/large_file.sh <build directory> [MiB] [work directory] [runs]
#   MiB defaults to 1024; the input is the corpus (QOR_CORPUS_DIR, else ../shared/corpus beside
#   the repository; the generated inputs without one) repeated up to that size. Each qor job runs
#   `runs` times (default 3): the line shows the fastest run, as qor_bench shows its best, and
#   the highest peak memory of all runs.
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$1
mib=${2:-1024}
work=${3:-$(mktemp -d)}
runs=${4:-3}
. "$repo/bench/bench_common.sh"
files=$(bench_files "$build")
mkdir -p "$work/in"
input=$work/in/large.bin
bytes=$((mib * 1048576))
make_large_input "$files" "$input" "$bytes"

echo "== in memory: $files, then the $mib MiB input"
"$build/bench/qor_bench" "$files" 5 qor | grep TOTAL
"$build/bench/qor_bench" "$work/in" 2 qor | grep TOTAL

measure() {  # measure <label> <output file> <command...>
    label=$1
    output=$2
    shift 2
    time_best "$output" "$@"
    awk -v l="$label" -v b="$bytes" -v s="$best" -v p="$highest" -v u="$user" -v y="$sys" \
        'BEGIN {printf "%-16s %7.2f s (user %.2f, sys %.2f) %7.1f MB/s  peak %d KiB\n", l, s, u, y, b / s / 1e6, p}'
}
echo "== qor tool on the $mib MiB file (MB/s of the original size)"
for level_mode in "7 2" "0 0"; do
    set -- $level_mode
    measure "qor -L $1 -m $2" "$work/large.qor" \
        "$build/cli/qor" -L "$1" -m "$2" -f -o "$work/large.qor" "$input"
    measure "qor -d" "$work/large.out" "$build/cli/qor" -d -f -o "$work/large.out" "$work/large.qor"
    cmp "$input" "$work/large.out"
done
