// The totals line that ends the test, list and verbose outputs of several files.
#pragma once

#include <cstdint>

#include "command_line.h"

namespace qor_cli {

struct BatchTotals {
    uint64_t succeeded = 0;
    uint64_t failed = 0;
    uint64_t unverified = 0;  // testing: decoded soundly, but without a checksum to verify
    uint64_t inBytes = 0;     // compressing: uncompressed bytes; otherwise compressed bytes
    uint64_t outBytes = 0;    // the other side of the same files

    void AddFile(uint64_t in, uint64_t out) {
        inBytes += in;
        outBytes += out;
    }
};

// Prints the totals of the files handled, in the form of the action's own lines, when the
// action prints lines at all (-t and -v for testing, -l, -v for compressing and restoring).
void PrintTotals(const CommandLine& commandLine, const BatchTotals& totals);

}  // namespace qor_cli
