// -T: how many threads the block body with reset history takes, and the one notice that the
// other body forms, which are sequential by design, run on one thread whatever -T says.
#pragma once

#include <qor/driver/file_codec.h>

#include <string>

#include "command_line.h"

namespace qor_cli {

// The most threads -T accepts.
constexpr unsigned kMaxThreads = 256;

// Reads -T's text: 0 (one per core) to kMaxThreads. Returns false with `error` set otherwise.
bool ParseThreadCount(const std::string& text, unsigned& threads, std::string& error);

// Says once per run, on standard error, when a job ran on one thread although -T asked for more.
class SequentialNotice {
public:
    SequentialNotice(const CommandLine& commandLine, unsigned threads)
        : m_commandLine(commandLine), m_threads(threads) {}
    // Before the jobs: compression's body form is known from the command line.
    void BeforeJobs();
    // After a decompression, test or listing that succeeded: the form is what the file's
    // header named (without a header the mode is unknown, and the reading sequential).
    void AfterJob(const JobReport& report);

private:
    void Say(const std::string& what);

    const CommandLine& m_commandLine;
    unsigned m_threads;
    bool m_said = false;
};

}  // namespace qor_cli
