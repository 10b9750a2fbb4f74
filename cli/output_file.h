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

    // Prepares `path` for writing. Any existing target (a file, a symbolic link, a device, a
    // pipe) is refused unless `overwrite`; then a device or pipe (such as /dev/null) is written
    // in place, and anything else through a temporary file beside the target. The new file takes
    // the permission bits and times of `source` when given (and, run as root, its owner and
    // group). Returns false with `error` set when refused.
    bool Open(const std::string& path, bool overwrite, const struct stat* source,
              std::string& error);

    FILE* Stream() const { return m_file; }
    // Written through a temporary file, which Discard removes: nothing of a failed job stays.
    bool IsTemporary() const { return !m_tempPath.empty(); }

    // Flushes and closes the output and moves the temporary file into place; without
    // `overwrite`, never over a target that appeared meanwhile. Returns false with `error` set
    // (and nothing left behind) when any write, the close or the placing failed.
    bool Commit(std::string& error);

    // Closes the output and removes the temporary file, if any.
    void Discard();

private:
    // Gives the temporary file the target's name; false with `error` set.
    bool PlaceTemporary(std::string& error);

    FILE* m_file = nullptr;
    bool m_overwrite = false;
    bool m_isStdout = false;
    std::string m_path;      // the target
    std::string m_tempPath;  // empty when the target is written in place
    struct stat m_source {};
    bool m_hasSource = false;
};

// Installs handlers for SIGINT, SIGTERM, SIGHUP and SIGPIPE (those not ignored already) that
// remove the temporary file being written before the process ends by the signal, and ignores
// SIGXFSZ so that writing past the file size limit fails as a write error.
void RemoveTemporaryOnSignals();

}  // namespace qor_cli
