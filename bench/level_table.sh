#!/usr/bin/env bash
# Measures the qor tool over a folder (by default the test corpus) at chosen levels and modes and
# prints one row per setting: total ratio and total compression and decompression speed. The
# presets -0 to -9 of the command line were picked from this table.
#
# Usage: bench/level_table.sh QOR_BINARY [DIR] [SETTINGS]
#   DIR defaults to QOR_CORPUS_DIR, else ../shared/corpus beside the repository.
#   SETTINGS: blank-separated LEVEL:MODE pairs (default: a spread of levels in every mode).
set -euo pipefail
qor=$1
dir=${2:-${QOR_CORPUS_DIR:-"$(dirname "$0")/../../shared/corpus"}}
if [ ! -d "$dir" ]; then
  echo "no folder $dir: give one of files to measure (or set QOR_CORPUS_DIR)" >&2
  exit 2
fi
settings=${3:-"0:0 0:1 0:2 1:0 1:1 1:2 2:0 2:2 3:2 4:2 5:2 7:0 7:1 7:2 10:2 16:2 24:2 32:2 48:2 64:2 128:2 255:0 255:1 255:2"}

files=()
while IFS= read -r -d '' f; do files+=("$f"); done < <(find "$dir" -maxdepth 1 -type f -print0 | sort -z)

printf '%5s %4s %8s %12s %12s\n' level mode ratio "comp MB/s" "decomp MB/s"
for setting in $settings; do
  level=${setting%:*}
  mode=${setting#*:}
  # qor -b prints "NAME: IN -> OUT bytes, R:1, compress C MB/s, decompress D MB/s" per file;
  # the totals weigh each file by its time, not by its line.
  "$qor" -b -L "$level" -m "$mode" "${files[@]}" | awk -v level="$level" -v mode="$mode" '
    {
      for (i = 1; i <= NF; ++i) {
        if ($i == "->") { input = $(i - 1); output = $(i + 1) }
        if ($i == "compress") compress = $(i + 1)
        if ($i == "decompress") decompress = $(i + 1)
      }
      totalIn += input; totalOut += output
      compressSeconds += input / (compress * 1e6)
      decompressSeconds += input / (decompress * 1e6)
    }
    END {
      printf "%5d %4d %8.3f %12.1f %12.1f\n", level, mode, totalIn / totalOut,
             totalIn / compressSeconds / 1e6, totalIn / decompressSeconds / 1e6
    }'
done
