// A read-only view of any Python object with the buffer protocol (bytes, bytearray, memoryview,
// array, ...), held for as long as the codec reads from it.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>

namespace qor_python {

class InputBuffer {
public:
    // Throws pybind11::error_already_set when the object has no contiguous buffer.
    explicit InputBuffer(PyObject* object);
    ~InputBuffer() { PyBuffer_Release(&m_view); }
    InputBuffer(const InputBuffer&) = delete;
    InputBuffer& operator=(const InputBuffer&) = delete;

    const uint8_t* data() const { return static_cast<const uint8_t*>(m_view.buf); }
    size_t size() const { return static_cast<size_t>(m_view.len); }

private:
    Py_buffer m_view;
};

}  // namespace qor_python
