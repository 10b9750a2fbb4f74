/*
 * Parses the -T text and words the notice about sequential body forms. BeforeJobs judges by the
 * command line, AfterJob by the report of a finished job, and both end in Say, which prints at
 * most once.
 */
#include "threads.h"

#include <cctype>

#include "file_jobs.h"

namespace qor_cli {

bool ParseThreadCount(const std::string& text, unsigned& threads, std::string& error) {
    unsigned value = 0;
    // Four characters at most keep the value within 9999, so the sum below cannot overflow; "0256"
    // is accepted, "00256" is not.
    bool valid = !text.empty() && text.size() <= 4;
    for (char c : text) valid = valid && std::isdigit(static_cast<unsigned char>(c));
    if (valid) {
        for (char c : text) value = value * 10 + static_cast<unsigned>(c - '0');
        valid = value <= kMaxThreads;
    }
    if (!valid) {
        error =
            "-T takes a number of threads from 0 (one per core) to " + std::to_string(kMaxThreads);
        return false;
    }
    threads = value;
    return true;
}

void SequentialNotice::BeforeJobs() {
    const CommandLine& commandLine = m_commandLine;
    if (commandLine.action != Action::Compress && commandLine.action != Action::Benchmark) return;
    if (commandLine.block && commandLine.resetHistory) return;
    Say(commandLine.block ? "the block body without --reset-history" : "the stream body");
}

void SequentialNotice::AfterJob(const JobReport& report) {
    // Only a block body with header mode 3 passes without a notice; a negative mode stands for no
    // header.
    if (report.blockBody && report.headerMode == 3) return;
    if (!report.blockBody) {
        Say("the stream body");
    } else {
        Say(report.headerMode < 0 ? "a block body without file header, whose history may carry "
                                    "over,"
                                  : "a block body whose history carries over");
    }
}

void SequentialNotice::Say(const std::string& what) {
    // A count of 0 goes on to print, as it asks for one thread per core. m_said is set only when
    // the notice really appears.
    if (m_said || m_threads == 1 || m_commandLine.quiet) return;
    m_said = true;
    PrintError("-T: " + what + " is sequential by design and runs on one thread");
}

}  // namespace qor_cli
