#!/bin/sh
# Compares everything the decompressor shows its caller (statuses, caller variables and the
# destination buffer after every call) between the codec in the working tree and the codec of a
# git revision, over a directory of files, with many calling patterns and damaged streams: one
# line per file, setting and pattern.
#
# Usage: tests/equivalence/compare_decoder.sh [revision] [folder]
#   revision defaults to HEAD, folder to the test corpus (or the generated inputs without one).
#   On a difference, rerun both digests with --calls to see the first call where they part.
exec "$(dirname "$0")/compare_digests.sh" decode_digest "decoder output" "$@"
