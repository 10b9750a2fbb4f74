// The qor tool's command line: what to do, with which settings, on which files.
#pragma once

#include <string>
#include <vector>

namespace qor_cli {

enum class Action { Compress, Decompress, Test, List, Benchmark };

struct CommandLine {
    Action action = Action::Compress;
    bool toStdout = false;   // -c
    std::string outputPath;  // -o; empty when not given
    bool force = false;
    bool removeSource = false;
    bool quiet = false;
    bool verbose = false;
    bool recursive = false;  // -r: folders stand for the files below them
    // Numbers are kept as typed and checked against their ranges when the settings are made;
    // a preset (-0 to -9) fills in whichever of the two -L and -m did not give.
    std::string levelText = "7";
    std::string modeText = "2";
    bool noHeader = false;
    bool block = false;
    std::string blockSizeText = "16384";
    bool resetHistory = false;
    bool allowExpansion = false;
    bool noCheck = false;            // --no-check: no integrity trailer
    std::string threadsText = "1";   // -T
    std::vector<std::string> files;  // empty or "-": standard input
};

enum class ParseResult {
    Run,          // go on with the parsed command line
    ExitSuccess,  // help or version printed
    ExitFailure   // the command line was refused; the message is printed
};

ParseResult ParseCommandLine(int argc, const char* const* argv, CommandLine& commandLine);

}  // namespace qor_cli
