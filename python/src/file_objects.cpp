/*
 * Runs the container library's reader and writer over Python file objects. The library pulls
 * compressed bytes through FileReader::Read and pushes them through FileWriter::Write, each of
 * which gets its object back from the user pointer. A Python error inside such a callback must not
 * unwind through the library, so it is kept in m_pending and the callback returns -1. The method
 * that called the library then sees a result other than QF_OK and lets PendingError::Raise turn it
 * into an exception. The GIL stays held throughout, as the callbacks call Python.
 */
#include "file_objects.h"

#include <qor/file.h>

#include <cstring>
#include <optional>
#include <string>

#include "input_buffer.h"
#include "stream_objects.h"

namespace py = pybind11;

namespace qor_python {

namespace {

// The Python error a read or write function met, raised again once the library call returns.
class PendingError {
public:
    // The first error wins: one met later in the same library call, perhaps as a consequence, does
    // not replace it.
    void Keep(py::error_already_set& error) {
        if (!m_error) m_error.emplace(std::move(error));
    }
    // Raises the kept error, or else the library's result as an exception.
    [[noreturn]] void Raise(int result) {
        // The kept error goes first because it says more than the result code: a
        // ConnectionResetError from read() reaches the caller as itself and not as a general
        // OSError.
        if (m_error) {
            py::error_already_set error = std::move(*m_error);
            // Moving the error out leaves the optional engaged, so without the reset a later
            // failure would raise an emptied error in place of its own.
            m_error.reset();
            throw error;
        }
        // Without a kept error the code picks the Python type: ValueError for an argument,
        // MemoryError through std::bad_alloc, OSError for reading or writing, and QorError for the
        // rest, such as a damaged file.
        if (result == QF_ERROR_ARGUMENT) throw py::value_error(QorFileResultText(result));
        if (result == QF_ERROR_MEMORY) throw std::bad_alloc();
        if (result == QF_ERROR_READ || result == QF_ERROR_WRITE) {
            PyErr_SetString(PyExc_OSError, QorFileResultText(result));
            throw py::error_already_set();
        }
        throw CodecError(QorFileResultText(result));
    }

private:
    std::optional<py::error_already_set> m_error;
};

class FileReader {
public:
    FileReader(py::object file, int form, bool readToEnd) : m_file(std::move(file)) {
        // Looked up before the library opens, so that Read has its function should opening already
        // ask for data. An object without read() raises AttributeError here, before there is a
        // reader to close.
        m_read = m_file.attr("read");
        const int result = QorFileReaderOpen(&m_reader, form, readToEnd ? QF_READ_TO_END : 0,
                                             &FileReader::Read, this);
        if (result != QF_OK) m_pending.Raise(result);
    }
    // The destructor body runs before the members are destroyed, so m_read and m_pending are still
    // alive while the library closes.
    ~FileReader() { QorFileReaderClose(m_reader); }
    // The library holds this object's address as its user pointer; a copy would share the reader
    // and close it twice.
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Fills the writable buffer as far as the data goes; returns the bytes placed (0 at the end).
    size_t readinto(py::buffer target) {
        // Asking for a writable buffer makes a read-only target such as bytes fail here, before
        // anything is decoded.
        py::buffer_info info = target.request(true);
        // info.size counts items, so it equals the number of bytes only when an item is one byte
        // long.
        if (info.ndim != 1 || info.itemsize != 1) throw py::value_error("a byte buffer is needed");
        size_t taken = 0;
        const int result = QorFileRead(m_reader, info.ptr, static_cast<size_t>(info.size), &taken);
        if (result != QF_OK) m_pending.Raise(result);
        return taken;
    }

    py::dict info() const {
        QorFileReaderInfo info;
        QorFileReaderGetInfo(m_reader, &info);
        // The keys are names that Python code relies on, and two differ from the library's:
        // bodyBytes becomes compressed_bytes and outputBytes becomes decompressed_bytes.
        py::dict d;
        d["header_mode"] = info.headerMode;
        d["block_body"] = info.blockBody != 0;
        d["files"] = info.files;
        d["checked_files"] = info.checkedFiles;
        d["compressed_bytes"] = info.bodyBytes;
        d["decompressed_bytes"] = info.outputBytes;
        return d;
    }

private:
    static ptrdiff_t Read(void* user, uint8_t* buffer, size_t size) {
        auto* self = static_cast<FileReader*>(user);
        try {
            py::object got = self->m_read(size);
            // A result without a buffer, such as None from a non-blocking file, throws TypeError
            // here and is kept like an error from read() itself.
            InputBuffer bytes(got.ptr());
            // Protects the library's buffer from a read() that returns more than it was asked for:
            // with size 4096 and 5000 bytes returned, 4096 are copied. A shorter result is passed
            // on as it is, and an empty one gives 0.
            const size_t n = bytes.size() < size ? bytes.size() : size;
            std::memcpy(buffer, bytes.data(), n);
            return static_cast<ptrdiff_t>(n);
        } catch (py::error_already_set& error) {
            self->m_pending.Keep(error);
            return -1;
        }
    }

    py::object m_file;
    py::object m_read;
    QorFileReader* m_reader = nullptr;
    PendingError m_pending;
};

class FileWriter {
public:
    FileWriter(py::object file, int level, int mode, bool header, bool block, int blockSize,
               bool resetHistory, bool allowExpansion, bool checksum)
        : m_file(std::move(file)) {
        m_write = m_file.attr("write");
        // The ranges are checked while the values are still signed, as a level of -1 would turn
        // into 4294967295 in the settings.
        if (level < 0 || level > 255) throw py::value_error("level must be 0..255");
        if (mode < 0 || mode > 2) throw py::value_error("perf_mode must be 0..2");
        if (blockSize < 1 || blockSize > QF_MAX_BLOCK_SIZE) {
            throw py::value_error("block_size must be 1..16384");
        }
        QorFileSettings settings;
        // Fills the whole struct first, so a setting that is not assigned below keeps the
        // library's default.
        QorFileDefaultSettings(&settings);
        settings.level = static_cast<uint32_t>(level);
        settings.mode = static_cast<uint32_t>(mode);
        settings.header = header;
        settings.blockBody = block;
        settings.blockSize = static_cast<uint32_t>(blockSize);
        settings.resetHistory = resetHistory;
        settings.allowExpansion = allowExpansion;
        settings.trailer = checksum;
        const int result = QorFileWriterOpen(&m_writer, &settings, &FileWriter::Write, this);
        if (result != QF_OK) m_pending.Raise(result);
    }
    // A destructor cannot report a failed write to Python, so finish() has to be called before the
    // object is dropped.
    ~FileWriter() { QorFileWriterClose(m_writer); }
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    void write(py::object data) {
        InputBuffer input(data.ptr());
        const int result = QorFileWrite(m_writer, input.data(), input.size());
        if (result != QF_OK) m_pending.Raise(result);
    }

    void finish() {
        const int result = QorFileWriterFinish(m_writer);
        if (result != QF_OK) m_pending.Raise(result);
    }

private:
    static int Write(void* user, const uint8_t* data, size_t size) {
        auto* self = static_cast<FileWriter*>(user);
        try {
            // The data is copied into a bytes object of its own, so the file object may keep it
            // after the library reuses its buffer.
            self->m_write(py::bytes(reinterpret_cast<const char*>(data), size));
            return 0;
        } catch (py::error_already_set& error) {
            self->m_pending.Keep(error);
            return -1;
        }
    }

    py::object m_file;
    py::object m_write;
    QorFileWriter* m_writer = nullptr;
    PendingError m_pending;
};

}  // namespace

void AddFileObjects(py::module_& m) {
    // Plain ints, to match the int that FileReader takes as its form.
    m.attr("FORM_HEADER") = static_cast<int>(QF_FORM_HEADER);
    m.attr("FORM_STREAM") = static_cast<int>(QF_FORM_STREAM);
    m.attr("FORM_BLOCKS") = static_cast<int>(QF_FORM_BLOCKS);

    py::class_<FileReader>(m, "FileReader",
                           "Reads the data of a compressed file from a file object's read().")
        .def(py::init<py::object, int, bool>(), py::arg("file"), py::arg("form") = 0,
             py::arg("read_to_end") = true)
        .def("readinto", &FileReader::readinto, py::arg("buffer"),
             "Decode into buffer; returns the bytes placed, 0 at the end of the data. Raises\n"
             "QorError for a damaged file and the file object's own errors.")
        .def("info", &FileReader::info, "What has been read so far, as a dict.");

    // The types in py::init and the names after it follow the constructor's order. Five of the
    // parameters are bool, so two swapped names would still compile and quietly set the wrong
    // option.
    py::class_<FileWriter>(m, "FileWriter",
                           "Writes a compressed file through a file object's write().")
        .def(py::init<py::object, int, int, bool, bool, int, bool, bool, bool>(), py::arg("file"),
             py::arg("level") = 7, py::arg("mode") = 2, py::arg("header") = true,
             py::arg("block") = false, py::arg("block_size") = QF_MAX_BLOCK_SIZE,
             py::arg("reset_history") = false, py::arg("allow_expansion") = false,
             py::arg("checksum") = true)
        .def("write", &FileWriter::write, py::arg("data"), "Compress data (any bytes-like object).")
        .def("finish", &FileWriter::finish, "End the file and write everything still held.");
}

}  // namespace qor_python
