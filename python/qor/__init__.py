"""The WinQor codec for Python.

compress() and decompress() turn data into one bare stream and back, the body that
``qor --no-header`` writes. Compressor and Decompressor do the same for a stream given in pieces:

    compressor = qor.Compressor(level=7, mode=2)
    stream = b"".join(compressor.compress(piece) for piece in pieces) + compressor.flush()

    decompressor = qor.Decompressor()
    data = decompressor.decompress(stream)   # decompressor.eof is then True

Errors in compressed data raise QorError.
"""

from qor._codec import (
    DEFAULT_LEVEL,
    DEFAULT_MODE,
    VERSION,
    Compressor,
    Decompressor,
    QorError,
    compress,
    compressed_size_bound,
    decompress,
)

__version__ = ".".join(str(part) for part in VERSION)

__all__ = [
    "DEFAULT_LEVEL",
    "DEFAULT_MODE",
    "Compressor",
    "Decompressor",
    "QorError",
    "compress",
    "compressed_size_bound",
    "decompress",
]
