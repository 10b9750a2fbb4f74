// -r: the folders named on the command line stand for the regular files below them.
#pragma once

#include <string>
#include <vector>

#include "command_line.h"

namespace qor_cli {

// Replaces each folder among `commandLine.files` by the files below it that the action takes,
// in path order; other names stay where they are. Symbolic links below a folder are not followed
// (nor taken as files), so a link loop ends nothing and a link out of the tree reaches nothing.
// A folder that cannot be read is reported; returns false when any could not.
bool ExpandFolders(CommandLine& commandLine);

}  // namespace qor_cli
