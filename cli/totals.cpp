#include "totals.h"

#include <cinttypes>
#include <cstdio>
#include <string>

namespace qor_cli {

namespace {

std::string Files(uint64_t count) {
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

// "total of N files" for the files that succeeded, and how many others failed.
std::string Counts(const BatchTotals& totals) {
    std::string text = "total of " + Files(totals.succeeded);
    if (totals.failed > 0) text += "; " + std::to_string(totals.failed) + " failed";
    return text;
}

// Of the files tested soundly, only those with a checksum are known to be the original.
std::string TestCounts(const BatchTotals& totals) {
    std::string text = "total of " + Files(totals.succeeded - totals.unverified) + " OK";
    if (totals.unverified > 0) {
        text += "; " + std::to_string(totals.unverified) + " without a checksum";
    }
    if (totals.failed > 0) text += "; " + std::to_string(totals.failed) + " failed";
    return text;
}

double Ratio(uint64_t larger, uint64_t smaller) {
    return smaller == 0 ? 0.0 : static_cast<double>(larger) / static_cast<double>(smaller);
}

// Saved share in whole percent, truncated toward zero as in the per-file ratio lines.
long long PercentSaved(uint64_t in, uint64_t out) {
    if (in == 0) return 0;
    const __int128 saved = static_cast<__int128>(in) - static_cast<__int128>(out);
    return static_cast<long long>(saved * 100 / static_cast<__int128>(in));
}

}  // namespace

void PrintTotals(const CommandLine& commandLine, const BatchTotals& totals) {
    const std::string counts = Counts(totals);
    switch (commandLine.action) {
        case Action::Compress:
            // The columns of the per-file ratio lines.
            if (!commandLine.verbose) return;
            std::fprintf(stderr, "%7" PRIu64 "-->%7" PRIu64 " %3lld%% %5.2f:1  %s\n",
                         totals.inBytes, totals.outBytes,
                         PercentSaved(totals.inBytes, totals.outBytes),
                         Ratio(totals.inBytes, totals.outBytes), counts.c_str());
            return;
        case Action::Decompress:
            if (!commandLine.verbose) return;
            std::fprintf(stderr, "%s  %7" PRIu64 "-->%7" PRIu64 "\n", counts.c_str(),
                         totals.inBytes, totals.outBytes);
            return;
        case Action::Test:
            if (!commandLine.verbose) return;
            std::fprintf(stderr, "%s\n", TestCounts(totals).c_str());
            return;
        case Action::List:
            // Under the columns of the listing; the ratio is decompressed to compressed.
            std::printf("%-6s %4s %14" PRIu64 " %14" PRIu64 " %7.2f %5s  %s\n", "", "",
                        totals.inBytes, totals.outBytes, Ratio(totals.outBytes, totals.inBytes), "",
                        counts.c_str());
            return;
        case Action::Benchmark:
            return;
    }
}

}  // namespace qor_cli
