// The per-file work of the qor tool: compress, restore, test and list one input each. Every
// function prints its own messages and returns true on success.
#pragma once

#include <qor/driver/file_codec.h>

#include <string>

#include "command_line.h"
#include "line_collector.h"
#include "totals.h"

namespace qor_cli {

struct JobContext {
    const CommandLine& commandLine;
    CFileCodec& codec;
    LineCollector& lines;
    bool showProgress;     // standard error is a terminal and -q was not given
    bool warned = false;   // a warning was given (the exit status tells of it)
    BatchTotals totals{};  // each job that succeeds adds its file
};

// Compresses (Action::Compress) or restores (Action::Decompress) one input ("-": standard input).
bool CompressOrRestore(JobContext& context, const std::string& name);

// Decodes one input without writing anything.
bool TestFile(JobContext& context, const std::string& name);

// Prints one line of the listing (and the column titles before the first).
bool ListFile(JobContext& context, const std::string& name, bool& titlesPrinted);

// The -l line of one decoded input (and the column titles before the first).
void PrintListLine(const JobReport& report, uint64_t compressedSize, const std::string& shown,
                   bool& titlesPrinted);

// What -t says of an input that decoded soundly: whether its checksum verified it.
void ReportTestResult(JobContext& context, const std::string& shown, const JobReport& report);

// The body form that decoding expects: from the header, or the bare body that --no-header
// (with --block: a block body) names.
BodyForm FormToRead(const CommandLine& commandLine);

// The name used in messages: the path, or "(stdin)" for standard input.
std::string ShownName(const std::string& name);

// Prints "qor: <text>" on standard error.
void PrintError(const std::string& text);

}  // namespace qor_cli
