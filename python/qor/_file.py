"""qor.open and QorFile: ".qor" files as Python file objects, as gzip.open and lzma.open give."""

import builtins
import io
import os

from qor import _codec

# The largest piece BufferedReader asks the decoder for at a time.
_READ_BUFFER_SIZE = 128 * 1024


class _DecodedStream(io.RawIOBase):
    """The decoded data of a compressed file as a raw stream, for io.BufferedReader."""

    def __init__(self, fileobj, form, read_to_end):
        self._reader = _codec.FileReader(fileobj, form, read_to_end)

    def readable(self):
        return True

    def readinto(self, buffer):
        with memoryview(buffer) as view, view.cast("B") as bytes_view:
            return self._reader.readinto(bytes_view)

    def info(self):
        return self._reader.info()


class QorFile(io.BufferedIOBase):
    """A compressed file opened for reading ("rb") or writing ("wb", "xb", "ab").

    Reading gives the data of every file in it, files appended to each other included, and checks
    the checksum of each file that has one; a damaged file raises qor.QorError. Writing takes data
    in pieces of any size and writes what ``qor`` writes with the same settings.
    """

    def __init__(self, filename, mode="rb", *, level=7, perf_mode=2, header=True, block=False,
                 block_size=16384, reset_history=False, allow_expansion=False, checksum=True,
                 read_to_end=True):
        if mode not in ("r", "rb", "w", "wb", "x", "xb", "a", "ab"):
            raise ValueError(f"invalid mode: {mode!r}")
        self._mode = mode[0]
        self._fileobj = None
        self._owns_fileobj = False
        if isinstance(filename, (str, bytes, os.PathLike)):
            self._fileobj = builtins.open(filename, self._mode + "b")
            self._owns_fileobj = True
            self.name = os.fspath(filename)
        elif hasattr(filename, "read") or hasattr(filename, "write"):
            self._fileobj = filename
            self.name = getattr(filename, "name", "")
        else:
            raise TypeError("filename must be a str, bytes or os.PathLike object, or a file object")
        try:
            if self._mode == "r":
                form = _codec.FORM_HEADER
                if not header:
                    form = _codec.FORM_BLOCKS if block else _codec.FORM_STREAM
                self._raw = _DecodedStream(self._fileobj, form, read_to_end)
                self._buffer = io.BufferedReader(self._raw, _READ_BUFFER_SIZE)
            else:
                self._writer = _codec.FileWriter(
                    self._fileobj, level, perf_mode, header, block, block_size, reset_history,
                    allow_expansion, checksum)
        except BaseException:
            if self._owns_fileobj:
                self._fileobj.close()
            self._fileobj = None
            raise

    @property
    def mode(self):
        return "rb" if self._mode == "r" else "wb"

    @property
    def closed(self):
        return self._fileobj is None

    def _check_open(self):
        if self._fileobj is None:
            raise ValueError("I/O operation on closed file")

    def _check_reading(self):
        self._check_open()
        if self._mode != "r":
            raise io.UnsupportedOperation("not open for reading")

    def readable(self):
        self._check_open()
        return self._mode == "r"

    def writable(self):
        self._check_open()
        return self._mode != "r"

    def seekable(self):
        self._check_open()
        return False

    def fileno(self):
        self._check_open()
        return self._fileobj.fileno()

    def read(self, size=-1):
        self._check_reading()
        return self._buffer.read(size)

    def read1(self, size=-1):
        self._check_reading()
        return self._buffer.read1(size)

    def readinto(self, b):
        self._check_reading()
        return self._buffer.readinto(b)

    def readinto1(self, b):
        self._check_reading()
        return self._buffer.readinto1(b)

    def peek(self, size=0):
        self._check_reading()
        return self._buffer.peek(size)

    def readline(self, size=-1):
        self._check_reading()
        return self._buffer.readline(size)

    def __iter__(self):
        self._check_reading()
        return self._buffer.__iter__()

    def info(self):
        """What reading has found so far: header mode, body form, files and checked files."""
        self._check_reading()
        return self._raw.info()

    def write(self, data):
        self._check_open()
        if self._mode == "r":
            raise io.UnsupportedOperation("not open for writing")
        with memoryview(data) as view:
            self._writer.write(view)
            return view.nbytes

    def close(self):
        if self._fileobj is None:
            return
        try:
            if self._mode != "r":
                self._writer.finish()
        finally:
            try:
                if self._owns_fileobj:
                    self._fileobj.close()
            finally:
                self._fileobj = None
                self._writer = self._buffer = self._raw = None


def open(filename, mode="rb", *, encoding=None, errors=None, newline=None, **settings):
    """Open a ".qor" file in binary ("rb", "wb", "xb", "ab") or text ("rt", "wt", ...) mode.

    filename is a path or a file object. Settings for writing: level (0..255, default 7),
    perf_mode (0..2, default 2), header (default True), block (block body, default False),
    block_size (1..16384), reset_history, allow_expansion, checksum (the integrity trailer,
    default True). For reading: header=False with block=False or True reads a bare body, and
    read_to_end=False stops after the first file instead of reading appended ones.
    """
    if "t" in mode:
        if "b" in mode:
            raise ValueError(f"invalid mode: {mode!r}")
        binary = QorFile(filename, mode.replace("t", ""), **settings)
        return io.TextIOWrapper(binary, encoding, errors, newline)
    if encoding is not None or errors is not None or newline is not None:
        raise ValueError("encoding, errors and newline are for text mode only")
    return QorFile(filename, mode, **settings)
