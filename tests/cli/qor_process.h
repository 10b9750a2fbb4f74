// Runs the built qor binary as a user would, with chosen standard streams, and collects what it
// printed and its exit code.
#pragma once

#include <string>
#include <vector>

struct QorRun {
    // Working directory of the run; the test's own when empty.
    std::string directory;
    // Standard input: this file, or else these bytes (through a file, so any size works).
    std::string stdinPath;
    std::string stdinData;
    // Standard output: this file (e.g. /dev/full) instead of a pipe.
    std::string stdoutPath;
    // Connect standard input or standard output to a pseudo-terminal.
    bool stdinTerminal = false;
    bool stdoutTerminal = false;
    // Largest file the run may write, in bytes (writes beyond fail with EFBIG); negative: none.
    long long fileSizeLimit = -1;
};

struct QorResult {
    int exitCode = -1;  // 128 + signal number when killed by a signal
    std::string out;    // standard output (empty when redirected to a file)
    std::string err;    // standard error
};

QorResult RunQor(const std::vector<std::string>& arguments, const QorRun& run = {});
