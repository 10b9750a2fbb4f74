/*
 * Derives output names from the text alone, without looking at the file system.
 */
#include "naming.h"

#include <cstring>

namespace qor_cli {

std::string CompressedName(const std::string& input) { return input + kSuffix; }

std::optional<std::string> DecompressedName(const std::string& input) {
    const size_t suffixLength = std::strlen(kSuffix);
    // Testing the length first keeps the subtraction from wrapping; "a.qor" passes and gives "a".
    if (input.size() <= suffixLength ||
        input.compare(input.size() - suffixLength, suffixLength, kSuffix) != 0) {
        return std::nullopt;
    }
    std::string output = input.substr(0, input.size() - suffixLength);
    if (output.back() == '/') return std::nullopt;  // "dir/.qor"
    return output;
}

}  // namespace qor_cli
