#!/bin/sh
# The block body with reset history on several threads, on a generated large input: qor -T 1
# against qor -T N (compression and decompression, with the speed-up of each), and the peers
# beside them, all in one run: pigz -1 -p N, zstd -1 -TN and lz4 (which has one thread).
# Compression writes files; decompression writes to /dev/null, for every program alike, so that
# the disk does not set the pace. Each job runs `runs` times: the line shows the fastest run and
# the highest peak memory of all runs (from /usr/bin/time -v). The -T 1 and -T N files are
# compared byte for byte, and every restored output with the input.
#
# Usage: bench/parallel_blocks.sh <build directory> [MiB] [threads] [work directory] [runs]
#   MiB defaults to 1024 (the corpus, or the generated inputs without one, repeated up to that
#   size), threads to 8, runs to 3.
# pigz, zstd and lz4 are installed with apt when missing.
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$1
mib=${2:-1024}
threads=${3:-8}
work=${4:-$(mktemp -d)}
runs=${5:-3}
. "$repo/bench/bench_common.sh"
files=$(bench_files "$build")
qor=$build/cli/qor

missing=""
for tool in pigz zstd lz4; do
    command -v "$tool" > /dev/null || missing="$missing $tool"
done
if [ -n "$missing" ]; then
    echo "Installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q > /dev/null
    # shellcheck disable=SC2086
    apt-get install -y -q --no-install-recommends $missing > /dev/null
fi

mkdir -p "$work/in"
input=$work/in/large.bin
bytes=$((mib * 1048576))
make_large_input "$files" "$input" "$bytes"

# measure <label> <output file or -> <size of the compressed form or -> <command...>
# Prints: label, seconds, MB/s of the original size, user and system seconds, peak memory, and
# the ratio when a compressed size is given. Sets $best to the fastest time.
measure() {
    label=$1
    output=$2
    packed=$3
    shift 3
    time_best "$output" "$@"
    [ "$packed" = - ] && packed=$(stat -c %s "$output")
    awk -v l="$label" -v b="$bytes" -v s="$best" -v p="$highest" -v u="$user" -v y="$sys" \
        -v c="$packed" 'BEGIN {printf "%-34s %6.2f s %8.1f MB/s  user %6.2f  sys %5.2f  peak %7d KiB  ratio %.3f\n", l, s, b / s / 1e6, u, y, p, b / c}'
}

speedup() {  # speedup <label> <one-thread seconds> <seconds>
    awk -v l="$1" -v a="$2" -v b="$3" 'BEGIN {printf "%-34s %6.2fx\n", l, a / b}'
}

echo "== $mib MiB input, $threads threads, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
mode3="--block --reset-history"
# shellcheck disable=SC2086
measure "qor -T 1 $mode3" "$work/one.qor" - "$qor" $mode3 -T 1 -f -o "$work/one.qor" "$input"
c1=$best
# shellcheck disable=SC2086
measure "qor -T $threads $mode3" "$work/many.qor" - \
    "$qor" $mode3 -T "$threads" -f -o "$work/many.qor" "$input"
cn=$best
cmp "$work/one.qor" "$work/many.qor"
packed=$(stat -c %s "$work/one.qor")
measure "qor -d -T 1" - "$packed" "$qor" -d -T 1 -c "$work/one.qor"
d1=$best
measure "qor -d -T $threads" - "$packed" "$qor" -d -T "$threads" -c "$work/one.qor"
dn=$best
"$qor" -d -T "$threads" -c "$work/one.qor" | cmp - "$input"

measure "pigz -1 -p $threads" "$work/large.gz" - \
    sh -c 'pigz -1 -p "$1" -c "$2" > "$3"' sh "$threads" "$input" "$work/large.gz"
measure "pigz -d" - "$(stat -c %s "$work/large.gz")" pigz -d -c "$work/large.gz"
measure "zstd -1 -T$threads" "$work/large.zst" - \
    zstd -q -1 -T"$threads" -f -o "$work/large.zst" "$input"
measure "zstd -d" - "$(stat -c %s "$work/large.zst")" zstd -q -d -c "$work/large.zst"
measure "lz4 (-1, one thread)" "$work/large.lz4" - lz4 -q -1 -f "$input" "$work/large.lz4"
measure "lz4 -d" - "$(stat -c %s "$work/large.lz4")" lz4 -q -d -c "$work/large.lz4"
pigz -d -c "$work/large.gz" | cmp - "$input"
zstd -q -d -c "$work/large.zst" | cmp - "$input"
lz4 -q -d -c "$work/large.lz4" | cmp - "$input"

echo "== speed-up of -T $threads over -T 1"
speedup "compression" "$c1" "$cn"
speedup "decompression" "$d1" "$dn"
echo "== load after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
