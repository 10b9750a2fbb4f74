#!/bin/sh
# Compares everything the decompressor shows its caller (statuses, caller variables and the
# destination buffer after every call) between the codec in the working tree and the codec of a
# git revision, over a directory of files, with many calling patterns and damaged streams: one
# line per file, setting and pattern.
#
# Usage: bench/compare_decoder.sh [revision] [directory]
#   revision defaults to HEAD, directory to the test corpus. On a difference, rerun both
#   digests with --calls to see the first call where they part.
exec "$(dirname "$0")/compare_digests.sh" decode_digest.cpp "decoder output" "$@"
