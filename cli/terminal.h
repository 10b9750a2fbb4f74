// Whether a standard stream is a terminal.
#pragma once

#include <unistd.h>

namespace qor_cli {

inline bool IsTerminal(int fd) { return isatty(fd) == 1; }

}  // namespace qor_cli
