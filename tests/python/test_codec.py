"""The qor package against the qor tool: streams either side writes must decode on the other, and
the pieces given to Compressor and Decompressor must not change the data."""

import os
import random
import subprocess
import unittest
from pathlib import Path

import qor

QOR_TOOL = os.environ["QOR_TOOL"]
INPUTS = Path(os.environ["QOR_INPUTS_DIR"])
CORPUS = Path(os.environ.get("QOR_CORPUS_DIR", ""))
# What qor reads per codec call; the same pieces give the same stream.
PIECE_SIZE = 16384


def tool(*args, data):
    return subprocess.run([QOR_TOOL, *args], input=data, stdout=subprocess.PIPE, check=True).stdout


def tool_compress(data, level=7, mode=2):
    return tool("--no-header", "-c", "-L", str(level), "-m", str(mode), data=data)


def tool_decompress(stream):
    return tool("-d", "--no-header", "-c", data=stream)


def pieces(data, sizes):
    """data cut into pieces whose sizes cycle through sizes."""
    out, start, i = [], 0, 0
    while start < len(data):
        out.append(data[start : start + sizes[i % len(sizes)]])
        start += sizes[i % len(sizes)]
        i += 1
    return out


def inputs():
    rng = random.Random(5)
    named = {
        "empty": b"",
        "one byte": b"a",
        "random 40000": rng.randbytes(40000),
        "run 70000": b"z" * 70000,
    }
    # Generated text, noise, binary records and table rows (tests/support/write_inputs).
    for name in ("text-152089", "noise-40000", "records-20480", "table-20480"):
        named[name] = (INPUTS / name).read_bytes()
    # Real files too, where a corpus lies beside the repository.
    for name in ("alice29.txt", "fireworks.jpeg", "kppkn.gtb", "urls.10K"):
        if (CORPUS / name).is_file():
            named[name] = (CORPUS / name).read_bytes()[:150000]
    return named


SETTINGS = [(7, 2), (0, 0), (255, 1), (31, 2)]


class RoundTripsWithTheTool(unittest.TestCase):
    def test_one_shot_streams_decode_on_both_sides(self):
        for name, data in inputs().items():
            for level, mode in SETTINGS:
                with self.subTest(input=name, level=level, mode=mode):
                    stream = qor.compress(data, level=level, mode=mode)
                    self.assertLessEqual(len(stream), qor.compressed_size_bound(len(data)))
                    self.assertEqual(tool_decompress(stream), data)
                    self.assertEqual(qor.decompress(stream), data)
                    self.assertEqual(qor.decompress(tool_compress(data, level, mode)), data)

    def test_compressor_in_the_tools_pieces_writes_its_bytes(self):
        for name, data in inputs().items():
            for level, mode in SETTINGS:
                with self.subTest(input=name, level=level, mode=mode):
                    compressor = qor.Compressor(level, mode)
                    stream = b"".join(compressor.compress(p) for p in pieces(data, [PIECE_SIZE]))
                    stream += compressor.flush()
                    self.assertEqual(stream, tool_compress(data, level, mode))

    def test_compressor_pieces_of_any_size_decode_on_the_tool(self):
        data = inputs()["text-152089"]
        for sizes in ([1], [3, 1, 4], [5], [1000, 0, 17], [70000]):
            with self.subTest(sizes=sizes):
                compressor = qor.Compressor()
                stream = b"".join(compressor.compress(p) for p in pieces(data, sizes))
                stream += compressor.flush()
                self.assertEqual(tool_decompress(stream), data)

    def test_decompressor_pieces_and_limits_of_any_size(self):
        data = inputs()["records-20480"] + inputs()["random 40000"]
        stream = tool_compress(data)
        for sizes in ([1], [2, 7], [4], [1000], [len(stream)]):
            for max_length in (-1, 1, 100, 65536, 300000):
                with self.subTest(sizes=sizes, max_length=max_length):
                    decompressor = qor.Decompressor()
                    out = bytearray()

                    def take(piece):
                        chunk = decompressor.decompress(piece, max_length)
                        if max_length >= 0:
                            self.assertLessEqual(len(chunk), max_length)
                        out.extend(chunk)

                    for piece in pieces(stream, sizes):
                        self.assertFalse(decompressor.eof)
                        take(piece)
                    while not decompressor.eof:
                        self.assertFalse(decompressor.needs_input)
                        take(b"")
                    self.assertEqual(bytes(out), data)
                    self.assertEqual(decompressor.unused_data, b"")

    def test_output_ending_at_the_edge_of_a_destination(self):
        # The decompressor hands output over in 65536-byte destinations; a stream whose end falls
        # at or near the edge of one must still be complete once its last piece is given.
        rng = random.Random(8)
        text = bytes(rng.choice(b"abcd ") for _ in range(131073))
        for size in (65535, 65536, 65537, 131072, 131073):
            stream = tool_compress(text[:size])
            for sizes in ([7], [1000], [len(stream)]):
                with self.subTest(size=size, sizes=sizes):
                    decompressor = qor.Decompressor()
                    out = b"".join(decompressor.decompress(p) for p in pieces(stream, sizes))
                    self.assertTrue(decompressor.eof)
                    self.assertEqual(out, text[:size])

    def test_bytes_after_the_stream_are_left_over(self):
        stream = tool_compress(b"header and body " * 100)
        for split in (0, 1, len(stream) - 1):
            with self.subTest(split=split):
                decompressor = qor.Decompressor()
                out = decompressor.decompress(stream[:split])
                out += decompressor.decompress(stream[split:] + b"next")
                self.assertEqual(out, b"header and body " * 100)
                self.assertTrue(decompressor.eof)
                self.assertEqual(decompressor.unused_data, b"next")
                with self.assertRaises(EOFError):
                    decompressor.decompress(b"more")

    def test_version_is_the_tools(self):
        self.assertIn(qor.__version__, tool("--version", data=b"").decode())


class Refusals(unittest.TestCase):
    def test_damaged_streams_raise(self):
        stream = qor.compress(b"0123456789" * 50)
        cases = {
            "cut before the end marker": stream[:-1],
            "empty": b"",
            "followed by more bytes": stream + b"x",
            # A long match 4 bytes back at the very start of the data.
            "match before the start": bytes([0x80, 0x20, 0x00, 0x00]),
        }
        for name, damaged in cases.items():
            with self.subTest(name):
                with self.assertRaises(qor.QorError):
                    qor.decompress(damaged)

    def test_a_decompressor_that_met_a_corrupt_stream_stays_refused(self):
        decompressor = qor.Decompressor()
        with self.assertRaises(qor.QorError):
            decompressor.decompress(bytes([0x80, 0x20, 0x00, 0x00]))
        with self.assertRaises(qor.QorError):
            decompressor.decompress(qor.compress(b"fine"))

    def test_a_flushed_compressor_takes_nothing_more(self):
        compressor = qor.Compressor()
        compressor.compress(b"data")
        compressor.flush()
        with self.assertRaises(ValueError):
            compressor.compress(b"more")
        with self.assertRaises(ValueError):
            compressor.flush()

    def test_settings_outside_their_ranges(self):
        for level, mode in ((-1, 2), (256, 2), (7, -1), (7, 3)):
            with self.subTest(level=level, mode=mode):
                with self.assertRaises(ValueError):
                    qor.compress(b"data", level=level, mode=mode)
                with self.assertRaises(ValueError):
                    qor.Compressor(level, mode)

    def test_inputs_are_any_contiguous_buffer(self):
        data = b"buffer protocol " * 64
        stream = qor.compress(data)
        for form in (bytearray, memoryview):
            with self.subTest(form=form.__name__):
                self.assertEqual(qor.compress(form(data)), stream)
                self.assertEqual(qor.decompress(form(stream)), data)
        with self.assertRaises(TypeError):
            qor.compress("text")
        with self.assertRaises((TypeError, BufferError)):
            qor.compress(memoryview(data)[::2])


if __name__ == "__main__":
    unittest.main()
