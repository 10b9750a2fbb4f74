#!/bin/sh
# File-level measurements on a generated large input: qor_bench's in-memory speed on it next to
# the corpus figure, and the qor tool compressing and decompressing it as files (time, MB/s and
# peak memory from /usr/bin/time -v).
#
# Usage: bench/large_file.sh <build directory> [MiB] [work directory] [runs]
#   MiB defaults to 1024; the input is the corpus repeated up to that size. Each qor job runs
#   `runs` times (default 3): the line shows the fastest run, as qor_bench shows its best, and
#   the highest peak memory of all runs.
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$1
mib=${2:-1024}
work=${3:-$(mktemp -d)}
runs=${4:-3}
corpus=$repo/../shared/corpus
mkdir -p "$work/in"
input=$work/in/large.bin
bytes=$((mib * 1048576))
if [ ! -f "$input" ] || [ "$(stat -c %s "$input")" -ne "$bytes" ]; then
    : > "$input"
    while [ "$(stat -c %s "$input")" -lt "$bytes" ]; do cat "$corpus"/* >> "$input"; done
    truncate -s "$bytes" "$input"
fi

echo "== in memory: corpus, then the $mib MiB input"
"$build/bench/qor_bench" "$corpus" 5 qor | grep TOTAL
"$build/bench/qor_bench" "$work/in" 2 qor | grep TOTAL

measure() {  # measure <label> <output file> <command...>
    label=$1
    output=$2
    shift 2
    best=""
    highest=0
    run=0
    while [ "$run" -lt "$runs" ]; do
        # Each run writes a new file: replacing an earlier output would add the time its
        # deletion takes to the job.
        rm -f "$output"
        /usr/bin/time -v "$@" 2> "$work/time.txt" > /dev/null
        secs=$(awk -F': ' '/Elapsed/ {n = split($2, t, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + t[i]; print s}' "$work/time.txt")
        peak=$(awk -F': ' '/Maximum resident/ {print $2}' "$work/time.txt")
        [ "$peak" -gt "$highest" ] && highest=$peak
        if [ -z "$best" ] || awk -v s="$secs" -v b="$best" 'BEGIN {exit !(s < b)}'; then
            best=$secs
            user=$(awk -F': ' '/User time/ {print $2}' "$work/time.txt")
            sys=$(awk -F': ' '/System time/ {print $2}' "$work/time.txt")
        fi
        run=$((run + 1))
    done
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
