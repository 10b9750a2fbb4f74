/*
 * Carries out one job for one input and reports how it went. Each job opens its input, lets the
 * shared codec run on the open streams and then reads the codec's LastJob report, which supplies
 * the messages, the listing and the totals. Compressing and restoring write through an OutputFile
 * that is committed after success and discarded when the codec fails; testing and listing share a
 * decode that has no output. The codec and the collected lines in JobContext serve one job after
 * another, so a job resets the codec settings it changed and takes its lines before the next one
 * starts.
 */
#include "file_jobs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>

#include "input_file.h"
#include "naming.h"
#include "output_file.h"
#include "progress.h"
#include "terminal.h"

namespace qor_cli {

namespace {

// Used both for standard output and for an -o name that turns out to be a terminal.
constexpr const char* kNoTerminalOutput =
    "compressed data is not written to a terminal (redirect standard output, or name a file "
    "with -o)";

// Whether an output is the input's own regular file, which writing would destroy.
bool IsInputFile(const struct stat& output, const Input& input) {
    // Device and inode together identify a file whatever name or link led to it, so comparing
    // paths is not needed. Other kinds, such as a terminal serving as both input and output, are
    // let through because writing to them destroys no input.
    return S_ISREG(output.st_mode) && output.st_dev == input.Stat().st_dev &&
           output.st_ino == input.Stat().st_ino;
}

// What went wrong in a job, for the message after "qor: <name>: ". errorNumber is the system's
// reason when the job kept none of its own.
std::string Reason(const JobReport& report, int errorNumber) {
    // The number recorded in the report wins over the caller's, which is just errno as it stood
    // after the job. When both are 0 the message ends without a system reason.
    if (report.errorNumber != 0) errorNumber = report.errorNumber;
    const std::string reason =
        errorNumber != 0 ? std::string(": ") + std::strerror(errorNumber) : std::string();
    switch (report.outcome) {
        case JobOutcome::HeaderRefused:
            return "not a compressed file with a file header (a bare body needs --no-header)";
        case JobOutcome::Damaged:
            return "compressed data is damaged";
        case JobOutcome::CutShort:
            return "compressed data is cut short";
        case JobOutcome::ChecksumMismatch:
            return "checksum mismatch, the decompressed data is not what was compressed";
        case JobOutcome::ReadError:
            return "error reading the input" + reason;
        case JobOutcome::WriteError:
        case JobOutcome::HeaderFailed:
            return "error writing the output" + reason;
        case JobOutcome::Cancelled:
            return "interrupted";
        // Also reached when the codec's return value signals failure although the outcome is Ok.
        default:
            return "failed";
    }
}

// The message of a failed job, naming the input.
std::string Failure(const std::string& shown, const JobReport& report, int errorNumber) {
    // Handled here and not in Reason because this sentence puts the name at its end.
    if (report.outcome == JobOutcome::TrailingData) {
        return "unexpected data after the compressed data in " + shown;
    }
    return shown + ": " + Reason(report, errorNumber);
}

// Whether a regular input's size changed while it was compressed: its size now, or the bytes
// read, differ from its size at the start.
bool InputSizeChanged(const Input& input, uint64_t bytesRead) {
    // Pipes and devices have no fixed size to compare with.
    if (!S_ISREG(input.Stat().st_mode)) return false;
    struct stat now {};
    const uint64_t before = input.Size();
    // The byte count notices a file that grew or shrank before reading ended, fstat one that
    // changed afterwards: with 1000 bytes at the start and 1000 read, a size of 1200 now still
    // counts as changed. If fstat fails, the byte count alone decides.
    return bytesRead != before ||
           (fstat(fileno(input.File()), &now) == 0 && static_cast<uint64_t>(now.st_size) != before);
}

// Runs `job` with the progress indicator fed by the codec's progress reports.
template <typename Job>
int WithProgress(JobContext& context, const std::string& shown, uint64_t total, Job job) {
    Progress progress(context.showProgress, shown, total);
    // The callback refers to the local `progress`, while the codec lives on after this call. It
    // therefore has to be cleared before returning, or a later report would reach a destroyed
    // object.
    context.codec.SetProgressCallback([&progress](uint64_t done) { progress.Update(done); });
    const int result = job();
    context.codec.SetProgressCallback(nullptr);
    return result;
}

void PrintLines(JobContext& context) {
    // The lines are taken even without -v, so that they are not left over for the next file.
    for (const std::string& line : context.lines.Take()) {
        if (context.commandLine.verbose) std::fprintf(stderr, "%s\n", line.c_str());
    }
}

// Decodes the compressed data in `file` (of `size` bytes, 0 when unknown) without writing it.
// Returns false, with the message printed, when it does not decode soundly.
bool DecodeWithoutOutput(JobContext& context, FILE* file, const std::string& shown, uint64_t size) {
    // The codec's return value is ignored here; the outcome in LastJob decides. The null output
    // stream makes this a decode without writing.
    WithProgress(context, shown, size, [&] {
        return context.codec.DecompressStreams(file, nullptr, shown.c_str(), "",
                                               FormToRead(context.commandLine));
    });
    context.lines.Take();
    const JobReport& report = context.codec.LastJob();
    if (report.outcome != JobOutcome::Ok) {
        // No errno is saved on this path, so 0 is passed and a system reason appears only if the
        // report holds one.
        PrintError(Failure(shown, report, 0));
        return false;
    }
    return true;
}

}  // namespace

BodyForm FormToRead(const CommandLine& commandLine) {
    // With a header, --block has no influence on reading. A bare body does not say which form it
    // has, so the option must name it.
    if (!commandLine.noHeader) return BodyForm::FromHeader;
    return commandLine.block ? BodyForm::Blocks : BodyForm::Stream;
}

std::string ShownName(const std::string& name) { return name == "-" ? "(stdin)" : name; }

void PrintError(const std::string& text) { std::fprintf(stderr, "qor: %s\n", text.c_str()); }

// The order of steps protects the input: the output is compared with it before being opened,
// committed only after the codec succeeded, and the source is removed last. A return before Commit
// leaves the source untouched.
bool CompressOrRestore(JobContext& context, const std::string& name) {
    const CommandLine& commandLine = context.commandLine;
    const bool compressing = commandLine.action == Action::Compress;
    const std::string shown = ShownName(name);

    Input input;
    if (!OpenInput(name, !compressing, input)) return false;

    // Where the result goes.
    const bool toStdout =
        commandLine.toStdout || (input.IsStdin() && commandLine.outputPath.empty());
    std::string target;
    // An -o name comes first, then the name derived from the input. Standard input without -o has
    // already been sent to standard output, so "-" never reaches the naming functions. Restoring
    // "report.txt.qor" gives "report.txt", while a name without the suffix is refused.
    if (!toStdout) {
        if (!commandLine.outputPath.empty()) {
            target = commandLine.outputPath;
        } else if (compressing) {
            target = CompressedName(name);
        } else if (std::optional<std::string> restored = DecompressedName(name)) {
            target = *restored;
        } else {
            PrintError(shown + ": unknown suffix, expected " + kSuffix +
                       " (name the output with -o, or use -c)");
            return false;
        }
    }

    OutputFile output;
    std::string error;
    if (toStdout) {
        // Restored data may go to a terminal; only compressed data is held back.
        if (compressing && IsTerminal(STDOUT_FILENO)) {
            PrintError(kNoTerminalOutput);
            return false;
        }
        struct stat outStat {};
        // Catches a redirection onto the input, as in "qor -c a >> a".
        if (fstat(STDOUT_FILENO, &outStat) == 0 && IsInputFile(outStat, input)) {
            PrintError(shown + ": input and output are the same file");
            return false;
        }
        output.OpenStdout();
    } else {
        struct stat targetStat {};
        // Checked before Open and regardless of --force, which permits overwriting other files but
        // not the input. A target that does not exist fails stat and so cannot clash.
        if (stat(target.c_str(), &targetStat) == 0 && IsInputFile(targetStat, input)) {
            PrintError(shown + ": input and output are the same file");
            return false;
        }
        if (!output.Open(target, commandLine.force, input.IsStdin() ? nullptr : &input.Stat(),
                         error)) {
            PrintError(error);
            return false;
        }
        if (compressing && IsTerminal(fileno(output.Stream()))) {  // e.g. -o /dev/tty
            PrintError(kNoTerminalOutput);
            return false;
        }
    }
    const std::string shownTarget = toStdout ? std::string("(stdout)") : target;

    // Cleared so that a value left by an earlier call is not reported as the reason this job
    // failed.
    errno = 0;
    // A failed job's temporary file is removed below, so how much of it was written is moot.
    context.codec.SetOutputDroppedOnFailure(output.IsTemporary());
    const int result = WithProgress(context, shown, input.Size(), [&] {
        return compressing
                   ? context.codec.CompressStreams(input.File(), output.Stream(), false,
                                                   shown.c_str())
                   : context.codec.DecompressStreams(input.File(), output.Stream(), shown.c_str(),
                                                     shownTarget.c_str(), FormToRead(commandLine));
    });
    // Saved at once, since the calls that follow may change errno.
    const int errorNumber = errno;
    // The codec is shared by all jobs, so the setting must not carry over to the next one.
    context.codec.SetOutputDroppedOnFailure(false);
    const JobReport& report = context.codec.LastJob();
    if (result != 1 || report.outcome != JobOutcome::Ok) {
        output.Discard();
        context.lines.Take();
        PrintError(Failure(shown, report, errorNumber));
        return false;
    }
    // Noted before Commit and used below to decide whether --rm may delete the source.
    const bool placed = output.IsTemporary();  // a regular file, written completely
    // Committing can fail even after a sound job; the file is then neither counted nor its source
    // removed.
    if (!output.Commit(error)) {
        context.lines.Take();
        PrintError(error);
        return false;
    }
    PrintLines(context);
    const bool sizeChanged = compressing && InputSizeChanged(input, report.inCount);
    if (sizeChanged) {
        if (!commandLine.quiet) PrintError(shown + ": file size changed while compressing");
        // Set even with -q, which silences the message but not the exit status. The job itself
        // still succeeds.
        context.warned = true;
    }
    context.totals.AddFile(report.inCount, report.outCount);

    if (commandLine.removeSource && !input.IsStdin()) {
        // The source goes only if a complete regular file has taken its place and its size held
        // still meanwhile. Keeping it is not a failure.
        if (toStdout || !placed || sizeChanged) {
            if (!commandLine.quiet) {
                PrintError(shown + (sizeChanged ? ": kept, it changed while it was compressed"
                                                : ": kept, --rm removes an input only once its "
                                                  "output is a regular file written completely"));
            }
        } else if (unlink(name.c_str()) != 0) {
            // The output is already in place at this point, yet the job is reported as failed.
            PrintError("cannot remove " + name + ": " + std::strerror(errno));
            return false;
        }
    }
    return true;
}

bool TestFile(JobContext& context, const std::string& name) {
    const std::string shown = ShownName(name);
    Input input;
    if (!OpenInput(name, true, input) ||
        !DecodeWithoutOutput(context, input.File(), shown, input.Size())) {
        return false;
    }
    const JobReport& report = context.codec.LastJob();
    ReportTestResult(context, shown, report);
    context.totals.AddFile(report.inCount, report.outCount);
    // An input can hold several files appended together. One without a checksum is enough: with 2
    // of 3 checked, the input counts once as unverified.
    if (report.checkedFiles != report.files) ++context.totals.unverified;
    return true;
}

// Sizes and the checksum column come from really decoding the data, so a damaged input gives an
// error message and no line.
bool ListFile(JobContext& context, const std::string& name, bool& titlesPrinted) {
    const std::string shown = ShownName(name);
    Input input;
    if (!OpenInput(name, true, input)) return false;

    // The compressed size is the whole input. Standard input and pipes have no size of their own:
    // they are copied to a temporary file first, which gives it.
    FILE* source = input.File();
    FILE* copy = nullptr;
    uint64_t compressedSize = input.Size();
    if (!S_ISREG(input.Stat().st_mode)) {
        copy = std::tmpfile();
        if (!copy) {
            PrintError("cannot create a temporary file: " + std::string(std::strerror(errno)));
            return false;
        }
        char buffer[65536];
        size_t n;
        compressedSize = 0;
        // fread returns 0 both at the end and on an error, so the stream flags are examined after
        // the loop. A short write leaves the loop early and sets the flag of `copy`.
        while ((n = std::fread(buffer, 1, sizeof buffer, source)) > 0) {
            if (std::fwrite(buffer, 1, n, copy) != n) break;
            compressedSize += n;
        }
        if (std::ferror(source) || std::ferror(copy)) {
            PrintError(shown + ": error reading the input");
            std::fclose(copy);
            return false;
        }
        // Decoding has to start at the first byte, but the position is at the end after copying.
        std::rewind(copy);
        source = copy;
    }

    const bool sound = DecodeWithoutOutput(context, source, shown, compressedSize);
    // Closed before the result is looked at, so that both outcomes release the temporary file. The
    // report belongs to the codec and stays readable.
    if (copy) std::fclose(copy);
    if (!sound) return false;
    const JobReport& report = context.codec.LastJob();

    PrintListLine(report, compressedSize, shown, titlesPrinted);
    context.totals.AddFile(compressedSize, report.outCount);
    return true;
}

void PrintListLine(const JobReport& report, uint64_t compressedSize, const std::string& shown,
                   bool& titlesPrinted) {
    // The flag belongs to the caller and is carried from file to file, so the titles appear once,
    // and not at all if no input decodes.
    if (!titlesPrinted) {
        std::printf("%-6s %4s %14s %14s %7s %5s  %s\n", "form", "mode", "compressed",
                    "decompressed", "ratio", "check", "name");
        titlesPrinted = true;
    }
    char mode[16] = "-";
    // A negative headerMode leaves the "-" in place.
    if (report.headerMode >= 0) std::snprintf(mode, sizeof mode, "%d", report.headerMode);
    char ratio[32] = "-";
    // The ratio is decompressed over compressed size: 1000 bytes from 250 print as 4.00. A
    // compressed size of 0 keeps the "-" and avoids dividing by zero.
    if (compressedSize > 0) {
        std::snprintf(ratio, sizeof ratio, "%.2f",
                      static_cast<double>(report.outCount) / static_cast<double>(compressedSize));
    }
    // Whether the files in it carry a checksum: all, none, or some (files appended together).
    const char* check = report.checkedFiles == report.files ? "yes"
                        : report.checkedFiles == 0          ? "no"
                                                            : "part";
    std::printf("%-6s %4s %14" PRIu64 " %14" PRIu64 " %7s %5s  %s\n",
                report.blockBody ? "block" : "stream", mode, compressedSize, report.outCount, ratio,
                check, shown.c_str());
}

void ReportTestResult(JobContext& context, const std::string& shown, const JobReport& report) {
    // Input of which only some files carry a checksum is treated like input with none. This
    // function only prints; TestFile does the counting.
    if (report.checkedFiles == report.files) {
        if (context.commandLine.verbose) std::fprintf(stderr, "%s: OK\n", shown.c_str());
        return;
    }
    // Only a checksum tells that the data is the original; a file without one was only decoded.
    if (!context.commandLine.quiet) {
        PrintError(shown +
                   ": decoded without error, but it carries no checksum, so its data could "
                   "not be verified");
    }
}

}  // namespace qor_cli
