#!/bin/sh
# Compares everything the compressor produces (bytes, statuses, caller variables) between the
# codec in the working tree and the codec of a git revision, over a directory of files: one line
# per file, level and mode.
#
# Usage: bench/compare_output.sh [revision] [directory]
#   revision defaults to HEAD, directory to the test corpus.
exec "$(dirname "$0")/compare_digests.sh" qor_digest.cpp "compressor output" "$@"
