// Where the qor tool writes a result: standard output, a device or pipe written in place, or a
// temporary file in the target's folder that replaces the target only once everything is written.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace qor_cli {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // an output neither committed nor discarded is discarded
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes to standard output, which is flushed but never closed here.
    void OpenStdout();

    // Prepares `path` for writing. A missing or regular target is written through a temporary
    // file beside it; an existing regular target is refused unless `overwrite`. An existing
    // device or pipe (such as /dev/null) is written in place. The new file takes the permission
    // bits and times of `source` when given. Returns false with `error` set when refused.
    bool Open(const std::string& path, bool overwrite, const struct stat* source,
              std::string& error);

    FILE* Stream() const { return m_file; }
    // Written through a temporary file, which Discard removes: nothing of a failed job stays.
    bool IsTemporary() const { return !m_tempPath.empty(); }

    // Flushes and closes the output and moves the temporary file into place. Returns false with
    // `error` set (and nothing left behind) when any write, the close or the rename failed.
    bool Commit(std::string& error);

    // Closes the output and removes the temporary file, if any.
    void Discard();

private:
    FILE* m_file = nullptr;
    bool m_isStdout = false;
    std::string m_path;      // the target
    std::string m_tempPath;  // empty when the target is written in place
    struct stat m_source {};
    bool m_hasSource = false;
};

// Installs handlers for SIGINT, SIGTERM, SIGHUP and SIGPIPE that remove the temporary file being
// written before the process ends by the signal.
void RemoveTemporaryOnSignals();

}  // namespace qor_cli
