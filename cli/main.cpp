// qor: compresses and restores files in the WinQor container from the command line.
#include <qor/driver/compress_options.h>
#include <qor/driver/file_codec.h>

#include <cstdio>
#include <new>
#include <string>

#include "benchmark.h"
#include "command_line.h"
#include "file_jobs.h"
#include "file_tree.h"
#include "line_collector.h"
#include "output_file.h"
#include "settings.h"
#include "terminal.h"
#include "threads.h"
#include "totals.h"

using namespace qor_cli;

// Memory that cannot be had ends the run with a message; the files being written are removed
// as the jobs unwind.
int main(int argc, char** argv) try {
    CommandLine commandLine;
    switch (ParseCommandLine(argc, argv, commandLine)) {
        case ParseResult::ExitSuccess:
            return 0;
        case ParseResult::ExitFailure:
            return 1;
        case ParseResult::Run:
            break;
    }

    CCompressOptions options;
    std::string error;
    if (!MakeCompressOptions(commandLine, options, error)) {
        PrintError(error);
        return 1;
    }
    unsigned threads = 1;
    if (!ParseThreadCount(commandLine.threadsText, threads, error)) {
        PrintError(error);
        return 1;
    }

    if (commandLine.files.empty()) commandLine.files.push_back("-");
    const bool allFoldersRead = !commandLine.recursive || ExpandFolders(commandLine);
    if (!commandLine.outputPath.empty() && commandLine.files.size() > 1) {
        PrintError("-o names the output of a single input, but " +
                   std::to_string(commandLine.files.size()) + " inputs were given");
        return 1;
    }

    // A compressed file holds one input, and its reader stops at the end of that input: several
    // inputs compressed into one output would restore as the first alone.
    if (commandLine.action == Action::Compress && commandLine.toStdout &&
        commandLine.files.size() > 1) {
        PrintError("several inputs cannot be compressed into one standard output");
        return 1;
    }

    CFileCodec codec(&options, nullptr);
    codec.SetTrailerWritten(!commandLine.noCheck);
    codec.SetInputReadToEnd(true);
    LineCollector lines(codec);
    codec.SetMessageSink(&lines);
    codec.SetWorkerCount(threads);
    SequentialNotice notice(commandLine, threads);
    notice.BeforeJobs();
    RemoveTemporaryOnSignals();

    JobContext context{commandLine, codec, lines, !commandLine.quiet && IsTerminal(STDERR_FILENO)};
    bool allSucceeded = allFoldersRead;
    bool titlesPrinted = false;
    // Every input is handled even when an earlier one failed; the exit code tells of any failure.
    for (const std::string& name : commandLine.files) {
        bool succeeded = false;
        switch (commandLine.action) {
            case Action::Compress:
            case Action::Decompress:
                succeeded = CompressOrRestore(context, name);
                break;
            case Action::Test:
                succeeded = TestFile(context, name);
                break;
            case Action::List:
                succeeded = ListFile(context, name, titlesPrinted);
                break;
            case Action::Benchmark:
                succeeded = BenchmarkFile(codec, name, FormToRead(commandLine));
                break;
        }
        if (succeeded && commandLine.action != Action::Compress &&
            commandLine.action != Action::Benchmark) {
            notice.AfterJob(codec.LastJob());
        }
        allSucceeded = allSucceeded && succeeded;
        ++(succeeded ? context.totals.succeeded : context.totals.failed);
    }
    if (commandLine.files.size() > 1) PrintTotals(commandLine, context.totals);
    if (std::fflush(stdout) != 0) {
        PrintError("error writing to standard output");
        allSucceeded = false;
    }
    if (!allSucceeded) return 1;
    return context.warned ? 2 : 0;
} catch (const std::bad_alloc&) {
    PrintError("out of memory");
    return 1;
}
