// -b: measures how fast one file compresses and decompresses in memory, with the current
// settings, and prints one line with the ratio and both speeds.
#pragma once

#include <qor/driver/file_codec.h>

#include <string>

namespace qor_cli {

// Returns true when the file was measured and its round trip restored it exactly.
// `form` tells how the compressed form is read back (from its header, or a bare body).
bool BenchmarkFile(CFileCodec& codec, const std::string& name, BodyForm form);

}  // namespace qor_cli
