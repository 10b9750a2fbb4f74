#!/usr/bin/env python3
"""Streams standard input through the qor module to standard output.

    stream.py -c [LEVEL [MODE]] < input > stream
    stream.py -d < stream > output

The stream is the bare body that ``qor --no-header`` writes: the input goes to the compressor in
pieces of 16384 bytes, as the tool reads it, so both give the same bytes.
"""

import sys

import qor

PIECE_SIZE = 16384


def compress(source, target, level, mode):
    compressor = qor.Compressor(level, mode)
    while piece := source.read(PIECE_SIZE):
        target.write(compressor.compress(piece))
    target.write(compressor.flush())


def decompress(source, target):
    decompressor = qor.Decompressor()
    while not decompressor.eof:
        piece = source.read(PIECE_SIZE)
        if not piece and decompressor.needs_input:
            raise qor.QorError("the stream ends before its end marker")
        target.write(decompressor.decompress(piece))


def main(argv):
    if len(argv) >= 2 and argv[1] == "-c" and len(argv) <= 4:
        level = int(argv[2]) if len(argv) > 2 else qor.DEFAULT_LEVEL
        mode = int(argv[3]) if len(argv) > 3 else qor.DEFAULT_MODE
        compress(sys.stdin.buffer, sys.stdout.buffer, level, mode)
    elif len(argv) == 2 and argv[1] == "-d":
        decompress(sys.stdin.buffer, sys.stdout.buffer)
    else:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except (qor.QorError, ValueError) as error:
        print(error, file=sys.stderr)
        sys.exit(1)
