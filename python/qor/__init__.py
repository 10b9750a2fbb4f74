"""The WinQor codec for Python.

compress() and decompress() turn data into one bare stream and back, the body that
``qor --no-header`` writes. Compressor and Decompressor do the same for a stream given in pieces:

    compressor = qor.Compressor(level=7, mode=2)
    stream = b"".join(compressor.compress(piece) for piece in pieces) + compressor.flush()

    decompressor = qor.Decompressor()
    data = decompressor.decompress(stream)   # decompressor.eof is then True

qor.open reads and writes ".qor" files, as the qor tool writes them, like gzip.open:

    with qor.open("report.qor", "wb") as f:
        f.write(data)
    with qor.open("report.qor") as f:
        data = f.read()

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
from qor._file import QorFile, open

__version__ = ".".join(str(part) for part in VERSION)

__all__ = [
    "DEFAULT_LEVEL",
    "DEFAULT_MODE",
    "Compressor",
    "Decompressor",
    "QorFile",
    "QorError",
    "compress",
    "compressed_size_bound",
    "decompress",
    "open",
]
