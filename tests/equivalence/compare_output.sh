#!/bin/sh
# Compares everything the compressor produces (bytes, statuses, caller variables) between the
# codec in the working tree and the codec of a git revision, over a directory of files: one line
# per file, level and mode.
#
# Usage: tests/equivalence/compare_output.sh [revision] [folder]
#   revision defaults to HEAD, folder to the test corpus (or the generated inputs without one).
exec "$(dirname "$0")/compare_digests.sh" qor_digest "compressor output" "$@"
