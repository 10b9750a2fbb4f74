// qor._codec: the codec for Python. One-shot compress and decompress, and the Compressor and
// Decompressor objects that take a stream in pieces. The qor package re-exports them.
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "file_objects.h"
#include "input_buffer.h"
#include "stream_objects.h"

namespace py = pybind11;
using qor_python::CodecError;
using qor_python::InputBuffer;
using qor_python::StreamCompressor;
using qor_python::StreamDecompressor;

namespace {

// Binds the codec to Python: arguments are checked and viewed as raw bytes, the codec runs over
// them, and the output goes back as a bytes object. The one-shot functions release the GIL around
// the codec work, while the two stream classes keep it and carry their state in m_stream from one
// call to the next. A stream object serves one stream: after flush(), or once eof is true, it
// refuses more work. A CodecError from any of these paths reaches Python as QorError through the
// registration in the module body.
constexpr int kDefaultLevel = 7;
constexpr int kDefaultMode = 2;

// The destination of one-shot decompression: large, as the output is taken in one go.
constexpr uint32_t kOneShotSpace = 1 << 20;

// Must run before the values are cast to uint32_t and the mode is shifted into the flags: a mode
// of -1 would become 4294967295 and set every flag bit from CF_MODE_SHIFT up.
void CheckSettings(int level, int mode) {
    if (level < 0 || level > 255) throw py::value_error("level must be 0..255");
    if (mode < 0 || mode > 2) throw py::value_error("mode must be 0..2");
}

// Creates a Python object, so it needs the GIL; the one-shot callers reach it after their unlocked
// block. The explicit length keeps zero bytes inside the data.
py::bytes ToBytes(const std::string& data) { return py::bytes(data.data(), data.size()); }

// One call over the whole source into a destination of the bound's size: the stream always fits,
// so the call returns with the stream complete.
py::bytes CompressAll(const InputBuffer& input, uint32_t level, uint32_t flags) {
    // Loses nothing, as Compress comes here only with at most UINT32_MAX bytes.
    const auto size = static_cast<uint32_t>(input.size());
    const uint64_t bound = CompressedSizeBound(size);
    // The codec writes straight into the new bytes object, which saves copying the output.
    // Changing a bytes object is allowed only while nothing else holds a reference to it, as is
    // the case until the return.
    PyObject* result = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(bound));
    if (!result) throw py::error_already_set();
    auto* start = reinterpret_cast<uint8_t*>(PyBytes_AS_STRING(result));
    const uint8_t* source = input.data();
    uint8_t* destination = start;
    uint32_t sourceCount = size;
    uint32_t destinationCount = static_cast<uint32_t>(bound);
    std::vector<uint8_t> history(CompressionHistorySize());
    CodecStatus status;
    {
        // Nothing in this block calls Python. The source stays in place because the caller's
        // InputBuffer holds its view, and the history belongs to this call, so parallel calls
        // share no state.
        py::gil_scoped_release unlocked;
        InitCompressionHistory(reinterpret_cast<CompressionHistory*>(history.data()));
        status = CompressBuffer(&source, &destination, &sourceCount, &destinationCount,
                                reinterpret_cast<CompressionHistory*>(history.data()),
                                flags | CF_END_OF_INPUT, level);
    }
    // Tests for equality, so a status with any further bit, such as CS_DESTINATION_FULL, also
    // counts as failure. The GIL is held again here, as Py_DECREF needs.
    if (status != (CS_SOURCE_EMPTY | CS_STREAM_END)) {
        Py_DECREF(result);
        throw CodecError("the compressor did not complete the stream");
    }
    // The codec has advanced destination past its last byte, so the difference is the stream's
    // length. When the resize fails, Python itself frees the object, sets result to null and
    // raises MemoryError, so no Py_DECREF belongs on this path.
    if (_PyBytes_Resize(&result, destination - start) != 0) throw py::error_already_set();
    // Hands over the reference owned here without adding one; borrowing instead would leak the
    // object.
    return py::reinterpret_steal<py::bytes>(result);
}

py::bytes Compress(py::object data, int level, int mode) {
    CheckSettings(level, mode);
    InputBuffer input(data.ptr());
    // The codec's counts have 32 bits. An input of 5 GiB takes the path below, where Feed cuts it
    // into five pieces of 1 GiB and Finish then ends the stream.
    if (input.size() <= UINT32_MAX) {
        return CompressAll(input, static_cast<uint32_t>(level),
                           static_cast<uint32_t>(mode) << CF_MODE_SHIFT);
    }
    // Larger than one call takes: in pieces.
    std::string out;
    {
        py::gil_scoped_release unlocked;
        StreamCompressor compressor(static_cast<uint32_t>(level), static_cast<uint32_t>(mode));
        compressor.Feed(input.data(), input.size(), out);
        compressor.Finish(out);
    }
    return ToBytes(out);
}

py::bytes Decompress(py::object data) {
    InputBuffer input(data.ptr());
    std::string out;
    bool ended;
    size_t unused;
    {
        // When corrupt data makes Decompress throw, unwinding leaves this block and takes the GIL
        // back before pybind11 builds the Python exception.
        py::gil_scoped_release unlocked;
        StreamDecompressor decompressor(kOneShotSpace);
        // The limit of -1 means no limit, so one call decodes as far as the input goes.
        out = decompressor.Decompress(input.data(), input.size(), -1);
        ended = decompressor.Ended();
        unused = decompressor.UnusedData().size();
    }
    // Input that is cut short makes the decoder stop and wait for more rather than throw, so only
    // Ended() tells it from a whole stream.
    if (!ended) throw CodecError("the compressed data ends before its end marker");
    if (unused > 0) {
        throw CodecError(std::to_string(unused) + " bytes follow the end of the compressed data");
    }
    return ToBytes(out);
}

// Python's face of StreamCompressor: compress() for each piece, flush() to end the stream.
class Compressor {
public:
    // Checked runs while the arguments are evaluated, so bad settings raise ValueError before
    // StreamCompressor allocates anything.
    Compressor(int level, int mode) : m_stream(Checked(level, mode), static_cast<uint32_t>(mode)) {}

    py::bytes compress(py::object data) {
        if (m_stream.Finished()) throw py::value_error("the compressor was flushed");
        InputBuffer input(data.ptr());
        // Stays empty until the compressor's 65536-byte space fills: with pieces that compress to
        // 1000 bytes each, output first appears at roughly the 66th call.
        std::string out;
        m_stream.Feed(input.data(), input.size(), out);
        return ToBytes(out);
    }

    py::bytes flush() {
        if (m_stream.Finished()) throw py::value_error("the compressor was flushed");
        std::string out;
        m_stream.Finish(out);
        return ToBytes(out);
    }

private:
    static uint32_t Checked(int level, int mode) {
        CheckSettings(level, mode);
        return static_cast<uint32_t>(level);
    }

    StreamCompressor m_stream;
};

// Python's face of StreamDecompressor.
class Decompressor {
public:
    Decompressor() = default;

    py::bytes decompress(py::object data, int64_t maxLength) {
        // Asks for eof() and not just Ended(), so that output held back by maxLength can still be
        // fetched. If the codec delivers 10 bytes and the end marker at once and maxLength is 4,
        // three calls return 4, 4 and 2 bytes, and the fourth raises EOFError. Data passed to the
        // second or third call is added to the unused data.
        if (eof()) {
            PyErr_SetString(PyExc_EOFError, "the stream has already ended");
            throw py::error_already_set();
        }
        // The stream object copies the input into its own queue, so the caller may change or free
        // its buffer after this call.
        InputBuffer input(data.ptr());
        return ToBytes(m_stream.Decompress(input.data(), input.size(), maxLength));
    }

    // The end marker was reached and every byte before it returned.
    bool eof() const { return m_stream.Ended() && !m_stream.HasOutput(); }
    // Also false once the stream has ended or proved corrupt, so a loop that feeds the object must
    // test eof as well.
    bool needs_input() const { return m_stream.NeedsInput(); }
    // Builds a new bytes object at each access.
    py::bytes unused_data() const { return ToBytes(m_stream.UnusedData()); }

private:
    StreamDecompressor m_stream;
};

}  // namespace

PYBIND11_MODULE(_codec, m) {
    m.doc() = "The WinQor codec: compress and decompress bare streams.";
    m.attr("VERSION") = py::make_tuple(QOR_VERSION_MAJOR, QOR_VERSION_MINOR, QOR_VERSION_PATCH);
    m.attr("DEFAULT_LEVEL") = kDefaultLevel;
    m.attr("DEFAULT_MODE") = kDefaultMode;
    // The registration serves the whole module, including the file classes added at the end, which
    // throw the same CodecError.
    py::register_exception<CodecError>(m, "QorError");

    m.def("compress", &Compress, py::arg("data"), py::arg("level") = kDefaultLevel,
          py::arg("mode") = kDefaultMode,
          "Compress data (any bytes-like object) into one stream, in one codec call.\n"
          "level 0..255 bounds the match search, mode 0..2 selects the positions a match\n"
          "adds to it.");
    m.def("decompress", &Decompress, py::arg("data"),
          "Decompress one whole stream. Raises QorError when the stream is corrupt, ends\n"
          "before its end marker, or is followed by more bytes.");
    m.def("compressed_size_bound", &CompressedSizeBound, py::arg("size"),
          "The largest stream compress() can return for size bytes.");

    py::class_<Compressor>(m, "Compressor",
                           "Compresses one stream given in pieces: compress() each piece,\n"
                           "then flush() once. Each piece's last 4 bytes are stored as\n"
                           "literals, so the stream depends on the pieces; any split decodes\n"
                           "to the same data.")
        .def(py::init<int, int>(), py::arg("level") = kDefaultLevel, py::arg("mode") = kDefaultMode)
        .def("compress", &Compressor::compress, py::arg("data"),
             "Compress a piece; returns the output complete so far (often b'').")
        .def("flush", &Compressor::flush, "End the stream and return the rest of it.");

    py::class_<Decompressor>(m, "Decompressor",
                             "Decompresses one stream given in pieces of any size.")
        .def(py::init<>())
        .def("decompress", &Decompressor::decompress, py::arg("data"), py::arg("max_length") = -1,
             "Decode data and return the output ready, at most max_length bytes when it\n"
             "is not negative; the rest is kept for the next calls. Raises QorError for a\n"
             "corrupt stream and EOFError after the end of the stream.")
        .def_property_readonly("eof", &Decompressor::eof,
                               "True once the end marker was reached and all output returned.")
        .def_property_readonly("needs_input", &Decompressor::needs_input,
                               "False while output can come without more input.")
        .def_property_readonly("unused_data", &Decompressor::unused_data,
                               "The bytes given after the end of the stream.");

    qor_python::AddFileObjects(m);
}
