#include "input_buffer.h"

#include <pybind11/pybind11.h>

namespace qor_python {

InputBuffer::InputBuffer(PyObject* object) {
    // PyBUF_SIMPLE asks for one contiguous run of bytes; anything strided is refused with the
    // interpreter's own TypeError or BufferError.
    if (PyObject_GetBuffer(object, &m_view, PyBUF_SIMPLE) != 0) throw pybind11::error_already_set();
}

}  // namespace qor_python
