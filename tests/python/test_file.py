"""qor.open against the qor tool: the tool's files (with and without header, stream and block
bodies, with and without checksum, appended to each other) read back through qor.open, and the
files qor.open writes are the tool's bytes and restore with qor -d."""

import io
import os
import subprocess
import tempfile
import unittest
from pathlib import Path

import qor

QOR_TOOL = os.environ["QOR_TOOL"]
INPUTS = Path(os.environ["QOR_INPUTS_DIR"])
CORPUS = Path(os.environ.get("QOR_CORPUS_DIR", ""))


def tool(*args, data):
    return subprocess.run([QOR_TOOL, *args], input=data, stdout=subprocess.PIPE, check=True).stdout


def inputs():
    # Generated text, noise and records (tests/support/write_inputs), and real files where a
    # corpus lies beside the repository.
    text = (INPUTS / "text-152089").read_bytes()
    named = {
        "empty": b"",
        "16384 of text": text[:16384],
        "text-152089": text,
        "noise-40000": (INPUTS / "noise-40000").read_bytes(),
        "records-20480": (INPUTS / "records-20480").read_bytes(),
    }
    for name in ("alice29.txt", "fireworks.jpeg"):
        if (CORPUS / name).is_file():
            named[name] = (CORPUS / name).read_bytes()
    return named


# (qor's options, qor.open's settings for the same file)
FORMS = [
    ((), {}),
    (("--no-check",), {"checksum": False}),
    (("-L", "0", "-m", "0"), {"level": 0, "perf_mode": 0}),
    (("--block",), {"block": True}),
    (("--block=1000", "--reset-history"), {"block": True, "block_size": 1000, "reset_history": True}),
    (("--block", "--allow-expansion"), {"block": True, "allow_expansion": True}),
    (("--no-header",), {"header": False}),
    (("--no-header", "--block"), {"header": False, "block": True}),
]


class FilesOfTheTool(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = Path(self.dir.name) / "file.qor"

    def tearDown(self):
        self.dir.cleanup()

    def test_the_tools_files_read_back_in_every_form(self):
        for name, data in inputs().items():
            for options, settings in FORMS:
                with self.subTest(input=name, options=options):
                    self.path.write_bytes(tool(*options, "-c", data=data))
                    read_settings = {k: v for k, v in settings.items() if k in ("header", "block")}
                    with qor.open(self.path, "rb", **read_settings) as f:
                        self.assertEqual(f.read(), data)
                        info = f.info()
                    checked = "--no-check" not in options and "--no-header" not in options
                    self.assertEqual(info["checked_files"], 1 if checked else 0)
                    self.assertEqual(info["block_body"], "block" in settings)

    def test_written_files_are_the_tools_bytes_and_restore_with_qor(self):
        for name, data in inputs().items():
            for options, settings in FORMS:
                with self.subTest(input=name, options=options):
                    with qor.open(self.path, "wb", **settings) as f:
                        # Pieces of odd sizes: the file does not depend on them.
                        for start in range(0, len(data), 7777):
                            self.assertEqual(f.write(data[start : start + 7777]),
                                             len(data[start : start + 7777]))
                    written = self.path.read_bytes()
                    self.assertEqual(written, tool(*options, "-c", data=data))
                    restore = [o for o in options if o in ("--no-header", "--block")]
                    self.assertEqual(tool("-d", *restore, "-c", data=written), data)

    def test_appended_files_read_as_one_and_lines_come_through_io(self):
        first, second = b"one\ntwo\n" * 3000, b"three\n" * 5000
        self.path.write_bytes(tool("-c", data=first) + tool("--block", "-c", data=second))
        with qor.open(self.path) as f:
            self.assertEqual(f.readline(), b"one\n")
            self.assertEqual(f.read(4), b"two\n")
            rest = f.read()
            self.assertEqual(f.info()["files"], 2)
        self.assertEqual(b"one\ntwo\n" + rest, first + second)
        with qor.open(self.path, "rt", encoding="ascii") as f:
            self.assertEqual(sum(1 for _ in f), 6000 + 5000)
        with qor.open(self.path, read_to_end=False) as f:
            self.assertEqual(f.read(), first)

    def test_file_objects_and_text_mode_write(self):
        buffer = io.BytesIO()
        with qor.open(buffer, "wt", encoding="utf-8") as f:
            f.write("grüße\n" * 100)
        self.assertEqual(tool("-d", "-c", data=buffer.getvalue()), "grüße\n".encode() * 100)
        with qor.open(io.BytesIO(buffer.getvalue()), "rb") as f:
            self.assertEqual(f.read(), "grüße\n".encode() * 100)
        self.assertFalse(buffer.closed, "a file object given is not closed")


class Faults(unittest.TestCase):
    def setUp(self):
        self.good = tool("-c", data=(INPUTS / "text-152089").read_bytes())

    def read(self, data, **settings):
        with qor.open(io.BytesIO(data), **settings) as f:
            return f.read()

    def test_damaged_files_raise_qor_error_with_the_libraries_message(self):
        cases = {
            "no header": (self.good[6:], "compressed with a header"),
            "cut short": (self.good[:-40], "Unexpected end of compressed data"),
            "checksum": (self.good[:-1] + bytes([self.good[-1] ^ 1]), "checksum"),
            "trailing data": (self.good + b"garbage", "Unexpected data after"),
        }
        for name, (data, message) in cases.items():
            with self.subTest(name):
                with self.assertRaisesRegex(qor.QorError, message):
                    self.read(data)

    def test_errors_of_the_file_object_come_through(self):
        class Failing(io.RawIOBase):
            def readable(self):
                return True

            def writable(self):
                return True

            def readinto(self, b):
                raise OSError(5, "disk on fire")

            def write(self, b):
                raise OSError(28, "no room")

        with self.assertRaisesRegex(OSError, "disk on fire"):
            qor.open(Failing()).read()
        f = qor.open(Failing(), "wb")
        with self.assertRaisesRegex(OSError, "no room"):
            f.write(b"x" * 200000)
            f.close()

    def test_misuse_is_refused(self):
        with self.assertRaises(ValueError):
            qor.open(io.BytesIO(), "rw")
        with self.assertRaises(ValueError):
            qor.open(io.BytesIO(), "wb", level=256)
        f = qor.open(io.BytesIO(), "wb")
        with self.assertRaises(io.UnsupportedOperation):
            f.read()
        f.close()
        with self.assertRaises(ValueError):
            f.write(b"late")


if __name__ == "__main__":
    unittest.main()
