# Shared by the bench scripts (sourced; they set $repo, and $runs and $work where they time
# jobs): the folder of files to measure, the large input made from it, and the timing of a job.

# bench_files <build directory>: prints the test corpus folder (QOR_CORPUS_DIR, else
# ../shared/corpus beside the repository), or where that holds no files, the generated inputs,
# written there by the build's write_inputs.
bench_files() {
    corpus=${QOR_CORPUS_DIR:-$repo/../shared/corpus}
    if [ -n "$(find "$corpus" -maxdepth 1 -type f 2> /dev/null | head -n 1)" ]; then
        echo "$corpus"
        return
    fi
    generated=$1/tests/support/generated_inputs
    echo "no files in $corpus: measuring the generated inputs instead" >&2
    "$1/tests/support/write_inputs" "$generated" >&2
    echo "$generated"
}

# make_large_input <folder> <file> <bytes>: the folder's files repeated up to exactly that size;
# an existing file of that size is kept.
make_large_input() {
    if [ -f "$2" ] && [ "$(stat -c %s "$2")" -eq "$3" ]; then return; fi
    : > "$2"
    while [ "$(stat -c %s "$2")" -lt "$3" ]; do
        find "$1" -maxdepth 1 -type f | sort | xargs cat >> "$2"
    done
    truncate -s "$3" "$2"
}

# time_best <output file or -> <command...>: runs the command $runs times (removing the output
# before each run, so that no run pays for deleting an earlier one) and sets $best, $user and
# $sys to the fastest run's seconds and $highest to the highest peak memory in KiB.
time_best() {
    output=$1
    shift
    best=""
    highest=0
    run=0
    while [ "$run" -lt "$runs" ]; do
        [ "$output" = - ] || rm -f "$output"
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
}
