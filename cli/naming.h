// Output names of the qor tool: FILE -> FILE.qor when compressing, FILE.qor -> FILE when
// decompressing.
#pragma once

#include <optional>
#include <string>

namespace qor_cli {

inline constexpr const char* kSuffix = ".qor";

// The compressed file's name: the suffix appended to the whole input name.
std::string CompressedName(const std::string& input);

// The restored file's name: the input name without its ".qor" suffix; nothing when the name does
// not end in ".qor" or is the bare suffix (a base name of ".qor" names no file to restore).
std::optional<std::string> DecompressedName(const std::string& input);

}  // namespace qor_cli
