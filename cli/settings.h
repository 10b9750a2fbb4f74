// Turns the command line's settings into the driver's CCompressOptions, refusing values outside
// the ranges of the Options dialog with the dialog's own messages.
#pragma once

#include <qor/driver/compress_options.h>

#include <string>

#include "command_line.h"

namespace qor_cli {

// Returns false with `error` set to the range message of the first value refused.
bool MakeCompressOptions(const CommandLine& commandLine, CCompressOptions& options,
                         std::string& error);

}  // namespace qor_cli
