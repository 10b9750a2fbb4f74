// The container library's reader and writer for Python: qor._codec.FileReader and FileWriter,
// which read from and write to any Python file object. The qor.open file object is built on them.
#pragma once

#include <pybind11/pybind11.h>

namespace qor_python {

void AddFileObjects(pybind11::module_& module);

}  // namespace qor_python
