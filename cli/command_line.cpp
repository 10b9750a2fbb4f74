/*
 * Turns argv into a CommandLine with CLI11 and settles what the parser alone cannot. The arguments
 * first pass through ExpandBareBlock; CLI11 then writes values straight into the caller's
 * CommandLine and into a few local flags, from which the action, the block switch and the preset
 * are worked out once parsing has succeeded. Numbers stay text here, with no check of their
 * ranges. Help, version and error messages are printed on the spot, and the CommandLine is
 * complete only when ParseResult::Run is returned.
 */
#include "command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>

#include "presets.h"

namespace qor_cli {

namespace {

// Has to agree with the default of CommandLine::blockSizeText and with the help text of --block,
// which both state the same size.
constexpr const char* kDefaultBlockSize = "16384";

// Help lines show an option's value name and nothing else (no lists of exclusions); the optional
// value of --block shows as "--block[=SIZE]", the only form in which it is taken.
class HelpFormatter : public CLI::Formatter {
public:
    // The result is put directly behind the option's name, so "[=SIZE]" has no leading space while
    // an ordinary value name brings its own. A type size of 0 marks a flag, which takes no value.
    std::string make_option_opts(const CLI::Option* option) const override {
        if (option->get_name() == "--block") return "[=SIZE]";
        if (option->get_type_size() == 0) return "";
        return " " + option->get_type_name();
    }
};

// --block takes its size only as "--block=SIZE", so that "--block FILE" leaves FILE a file name:
// a bare --block is given the default size before parsing.
std::vector<std::string> ExpandBareBlock(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        // Behind "--" everything is a file name, so a file that is itself called "--block" is left
        // as typed.
        if (argument == "--") optionsEnded = true;
        // Only the exact word is expanded: "--block=512" passes unchanged, while "--block 512"
        // becomes "--block=16384" followed by a file named 512.
        if (!optionsEnded && argument == "--block")
            argument += std::string("=") + kDefaultBlockSize;
        arguments.push_back(argument);
    }
    std::reverse(arguments.begin(), arguments.end());  // CLI11 takes them last first
    return arguments;
}

// Of several presets the last one given counts, as with any repeated setting.
void ApplyLastPreset(const CLI::App& app, const std::vector<CLI::Option*>& presets, bool setLevel,
                     bool setMode, CommandLine& commandLine) {
    // parse_order() lists the options as they were given and each preset found replaces the one
    // before, so "-1 -9" ends with -9. The position in `presets` serves as index into kPresets, so
    // both must have the same order.
    const Preset* chosen = nullptr;
    for (const CLI::Option* option : app.parse_order()) {
        const auto found = std::find(presets.begin(), presets.end(), option);
        if (found != presets.end()) chosen = &kPresets[found - presets.begin()];
    }
    if (!chosen) return;
    // Level and mode are filled in separately: "-9 -L 64" keeps level 64 and takes just the mode
    // from the preset.
    if (setLevel) commandLine.levelText = chosen->level;
    if (setMode) commandLine.modeText = chosen->mode;
}

}  // namespace

ParseResult ParseCommandLine(int argc, const char* const* argv, CommandLine& commandLine) {
    CLI::App app{
        "Compresses each FILE to FILE.qor, or restores FILE.qor to FILE with -d. With no\n"
        "FILE, or when FILE is -, reads standard input and writes standard output.\n",
        "qor"};
    app.formatter(std::make_shared<HelpFormatter>());
    app.get_formatter()->column_width(26);
    app.set_version_flag("-V,--version", "qor " QOR_VERSION);
    app.footer(
        "Presets (an -L or -m given as well takes precedence):\n" + PresetTable() +
        "Ratios and compress / decompress speeds measured over the test corpus, one core.\n\n"
        "Exit status: 0 on success, 1 when any file failed, 2 when a warning was given and no\n"
        "file failed. Compressed data is never written to a terminal.\n\n"
        "A file compressed with a file header ends with a checksum of its data (unless\n"
        "--no-check), which -d and -t verify: -t then tells whether the file restores to what\n"
        "was compressed. Of a file without one (--no-check, --no-header, or written by\n"
        "the desktop program), -t can only tell that it decodes without error, not that its\n"
        "data is the original.\n\nExamples:\n"
        "  qor report.txt              compress to report.txt.qor\n"
        "  qor -d report.txt.qor       restore report.txt\n"
        "  qor -9 -r logs/             compress every file below logs/, best ratio\n"
        "  qor -L 64 --block -c a > b  block body, level 64, to standard output");

    // These flags are turned into the action after parsing. The exclusions below let at most one
    // of them be true; with none set, the action stays Compress.
    bool decompressGiven = false, testGiven = false, listGiven = false, benchmarkGiven = false;
    auto* decompress = app.add_flag("-d,--decompress", decompressGiven,
                                    "restore FILE.qor to FILE (other names need -o)");
    auto* test = app.add_flag("-t,--test", testGiven, "decode each file and verify its checksum");
    auto* list = app.add_flag("-l,--list", listGiven,
                              "list body form, header mode, sizes and whether checksummed");
    auto* benchmark = app.add_flag("-b,--benchmark", benchmarkGiven,
                                   "measure compression and decompression speed in memory");
    // An exclusion works in both directions and excludes() returns the option it was called on, so
    // these three chains cover all six pairs of the four actions.
    decompress->excludes(test)->excludes(list)->excludes(benchmark);
    test->excludes(list)->excludes(benchmark);
    list->excludes(benchmark);

    auto* toStdout = app.add_flag("-c,--stdout", commandLine.toStdout,
                                  "write to standard output, keep the input files");
    auto* output = app.add_option("-o,--output", commandLine.outputPath,
                                  "name of the output of a single input")
                       ->type_name("FILE");
    toStdout->excludes(output);
    app.add_flag("-f,--force", commandLine.force, "overwrite existing output files");
    bool keep = false;  // keeping is what qor does anyway; -k is taken for scripts that say so
    app.add_flag("--rm", commandLine.removeSource, "remove each input file after success")
        ->excludes(app.add_flag("-k,--keep", keep, "keep the input files (the default)"));
    app.add_flag("-r,--recursive", commandLine.recursive,
                 "the files below each named folder, not through links");

    // The pointers to -L and -m are kept for their count(): levelText and modeText hold defaults,
    // so their text cannot tell whether the user typed a value, for example "-L 7".
    auto* level =
        app.add_option("-L,--level", commandLine.levelText, "performance level 0..255 (default 7)")
            ->type_name("N");
    auto* mode =
        app.add_option("-m,--mode", commandLine.modeText, "performance mode 0..2 (default 2)")
            ->type_name("N");
    // Filled in the order of kPresets, which ApplyLastPreset relies on. The empty group hides the
    // flags from the option list.
    std::vector<CLI::Option*> presets;
    for (const Preset& preset : kPresets) {
        presets.push_back(app.add_flag(preset.names)->group(""));  // listed in the footer
    }
    app.add_flag("--no-header", commandLine.noHeader,
                 "write (with -d: read) a bare body without the file header");
    auto* block = app.add_option("--block", commandLine.blockSizeText,
                                 "block body, SIZE input bytes per block 1..16384 (default "
                                 "16384); with -d --no-header: read a block body");
    app.add_flag("--reset-history", commandLine.resetHistory,
                 "block body: start every block with an empty history");
    app.add_flag("--allow-expansion", commandLine.allowExpansion,
                 "block body: keep blocks compressed even when they grow");
    app.add_flag("--no-check", commandLine.noCheck,
                 "write no checksum after the body (the desktop program's files)");
    app.add_option("-T,--threads", commandLine.threadsText,
                   "threads for --reset-history block bodies (0: all cores, default 1)")
        ->type_name("N");

    app.add_flag("-q,--quiet", commandLine.quiet, "no warnings, no progress indicator");
    auto* verbose =
        app.add_flag("-v,--verbose", commandLine.verbose, "report each file's sizes and ratio");
    // The lookup by name finds only options that are already registered, so -q has to be added
    // before this line.
    verbose->excludes("--quiet");
    app.add_option("FILE", commandLine.files,
                   "files (with -r: folders) to handle; - is standard input")
        ->type_name("");

    const std::vector<std::string> arguments = ExpandBareBlock(argc, argv);
    try {
        // CLI11 consumes the vector it parses, so it gets a copy; `arguments` is still needed
        // whole for the "--output=" check below.
        std::vector<std::string> parsed = arguments;
        // Help and version requests arrive as exceptions derived from CLI::ParseError, so their
        // handlers must stand before the general one, or they would be reported as errors with a
        // failing status.
        app.parse(parsed);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return ParseResult::ExitSuccess;
    } catch (const CLI::CallForVersion&) {
        std::printf("qor %s\n", QOR_VERSION);
        return ParseResult::ExitSuccess;
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "qor: %s\nTry 'qor --help' for more information.\n", error.what());
        return ParseResult::ExitFailure;
    }

    // "--output=" would otherwise take the next argument as its value.
    const bool emptyOutput =
        std::find(arguments.begin(), arguments.end(), "--output=") != arguments.end();
    // Two cases are refused: an empty value, as in -o "", and a bare "--output=". The second needs
    // the search because "--output= a.txt" leaves outputPath as "a.txt", which looks valid.
    if ((output->count() > 0 && commandLine.outputPath.empty()) || emptyOutput) {
        std::fprintf(stderr, "qor: -o needs a file name\nTry 'qor --help' for more information.\n");
        return ParseResult::ExitFailure;
    }

    if (decompressGiven) commandLine.action = Action::Decompress;
    if (testGiven) commandLine.action = Action::Test;
    if (listGiven) commandLine.action = Action::List;
    if (benchmarkGiven) commandLine.action = Action::Benchmark;
    // A bare --block counts as well, since it was expanded to an option with a value before
    // parsing.
    commandLine.block = block->count() > 0;
    // Must follow parsing, because it needs the final counts of -L and -m and the order of the
    // options.
    ApplyLastPreset(app, presets, level->count() == 0, mode->count() == 0, commandLine);
    return ParseResult::Run;
}

}  // namespace qor_cli
