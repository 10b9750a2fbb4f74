#!/bin/sh
# Rewrites golden_table.txt from the codec and driver in the working tree. The output of the
# compressor never changes for this format: run this only when the table itself gains rows or
# columns (new inputs or patterns), on a tree whose output has been checked against the old table.
#
# Usage: tests/golden/regenerate.sh [build folder]   (default: build/release)
set -eu
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$repo/build/release}
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target golden_output
"$build/tests/golden/golden_output" > "$repo/tests/golden/golden_table.txt"
echo "wrote tests/golden/golden_table.txt: $(wc -l < "$repo/tests/golden/golden_table.txt") lines"
