#include "file_tree.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "file_jobs.h"
#include "naming.h"

namespace qor_cli {

namespace {

namespace fs = std::filesystem;

// Whether a file found below a folder is one the action handles: compressing leaves the
// compressed files alone (a second run over a tree would otherwise compress them again), and
// restoring, testing and listing take only them.
bool TakesFile(Action action, const std::string& path) {
    const bool compressed = path.ends_with(kSuffix);
    switch (action) {
        case Action::Compress:
            return !compressed;
        case Action::Decompress:
        case Action::Test:
        case Action::List:
            return compressed;
        case Action::Benchmark:
            return true;
    }
    return true;
}

// Appends the files below `folder`, each folder's entries in name order, depth first.
bool CollectFiles(const fs::path& folder, Action action, std::vector<std::string>& files) {
    std::error_code error;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(*it);
    }
    if (error) {
        PrintError(folder.string() + ": " + error.message());
        return false;
    }
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) {
                  return a.path().filename() < b.path().filename();
              });
    bool allRead = true;
    for (const fs::directory_entry& entry : entries) {
        const fs::file_status status = entry.symlink_status(error);
        if (error) {
            PrintError(entry.path().string() + ": " + error.message());
            allRead = false;
        } else if (fs::is_directory(status)) {
            allRead = CollectFiles(entry.path(), action, files) && allRead;
        } else if (fs::is_regular_file(status) && TakesFile(action, entry.path().string())) {
            files.push_back(entry.path().string());
        }
    }
    return allRead;
}

}  // namespace

bool ExpandFolders(CommandLine& commandLine) {
    std::vector<std::string> expanded;
    bool allRead = true;
    for (const std::string& name : commandLine.files) {
        // A folder named on the command line is entered even through a link, as any named file
        // is opened through one.
        struct stat info {};
        if (name != "-" && stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            allRead = CollectFiles(name, commandLine.action, expanded) && allRead;
        } else {
            expanded.push_back(name);
        }
    }
    commandLine.files = std::move(expanded);
    return allRead;
}

}  // namespace qor_cli
