// What qor refuses, and what it leaves behind when something fails: nothing but the source.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

#include "cli_support.h"

namespace {

using qor_inputs::InputKind;

using Refusal = QorTest;
using Failure = QorTest;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(Refusal, ValuesOutsideTheDialogRanges) {
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"-L", "256"}, "Performance Level must be between 0 and 255."},
        {{"-L", "-1"}, "Performance Level must be between 0 and 255."},
        {{"--level=65543"}, "Performance Level must be between 0 and 255."},  // not cut to 7
        {{"-L", "7x"}, "Performance Level must be between 0 and 255."},
        {{"-L", ""}, "Performance Level must be between 0 and 255."},
        {{"-m", "3"}, "Performance Mode must be between 0 and 2."},
        {{"--mode=-1"}, "Performance Mode must be between 0 and 2."},
        {{"-m", "two"}, "Performance Mode must be between 0 and 2."},
        {{"--block=0"}, "Block Size must be between 1 and 16384."},
        {{"--block=16385"}, "Block Size must be between 1 and 16384."},
        {{"--block=4k"}, "Block Size must be between 1 and 16384."},
        // Both out of range: the level is named, as in the dialog.
        {{"-L", "300", "-m", "5"}, "Performance Level must be between 0 and 255."},
    };
    WriteBytes(Path("a"), "text");
    for (const auto& refused : cases) {
        std::vector<std::string> arguments = refused.arguments;
        arguments.push_back("a");
        SCOPED_TRACE(testing::PrintToString(arguments));
        QorResult result = Run(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, std::string("qor: ") + refused.message + "\n");
        EXPECT_EQ(FolderEntries(Folder()), std::vector<std::string>{"a"});
    }
    // The bounds themselves are taken.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-L", "0", "-m", "0", "--block=1"},
          {"-L", "255", "-m", "2", "--block=16384"}}) {
        std::vector<std::string> withFile = arguments;
        withFile.insert(withFile.end(), {"-c", "a"});
        EXPECT_EQ(Run(withFile).exitCode, 0) << testing::PrintToString(arguments);
    }
}

TEST_F(Refusal, ExistingOutputWithoutForce) {
    WriteBytes(Path("a"), "new");
    WriteBytes(Path("a.qor"), "precious");
    QorResult result = Run({"a"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "qor: a.qor already exists (use -f to overwrite it)\n");
    EXPECT_EQ(ReadBytes(Path("a.qor")), "precious");

    WriteBytes(Path("b"), "precious");
    result = Run({"-d", "-o", "b", "a.qor"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(Contains(result.err, "already exists")) << result.err;
    EXPECT_EQ(ReadBytes(Path("b")), "precious");
    EXPECT_EQ(FolderEntries(Folder()), (std::vector<std::string>{"a", "a.qor", "b"}));
}

TEST_F(Refusal, CompressedDataToOrFromATerminal) {
    WriteBytes(Path("a"), "text");
    ASSERT_EQ(Run({"a"}).exitCode, 0);
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{},
                                                      {"-c", "a"},
                                                      {"-f", "-c", "a"},
                                                      {"-"},
                                                      {"-f", "-o", "/dev/stdout", "a"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        QorRun run;
        run.stdinData = "text";
        run.stdoutTerminal = true;
        QorResult result = Run(arguments, run);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(Contains(result.err, "not written to a terminal")) << result.err;
    }
    // Restored data may go to a terminal.
    QorRun toTerminal;
    toTerminal.stdoutTerminal = true;
    QorResult restored = Run({"-dc", "a.qor"}, toTerminal);
    EXPECT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_EQ(restored.out, "text");
    // Compressed data is not read from a terminal.
    for (const char* action : {"-d", "-t", "-l"}) {
        QorRun fromTerminal;
        fromTerminal.stdinTerminal = true;
        QorResult result = Run({action}, fromTerminal);
        EXPECT_EQ(result.exitCode, 1) << action;
        EXPECT_TRUE(Contains(result.err, "not read from a terminal")) << result.err;
    }
}

TEST_F(Refusal, OutputThatIsTheInput) {
    const std::string text = "the only copy";
    WriteBytes(Path("a"), text);
    ASSERT_EQ(link(Path("a").c_str(), Path("hard-link").c_str()), 0);
    ASSERT_EQ(symlink("a", Path("soft-link").c_str()), 0);
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"-o", "a", "a"},
                                                      {"-f", "-o", "a", "a"},
                                                      {"-f", "-o", "./a", "a"},
                                                      {"-f", "-o", "hard-link", "a"},
                                                      {"-f", "-o", "soft-link", "a"},
                                                      {"-d", "-f", "-o", "a", "a"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        QorResult result = Run(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "qor: a: input and output are the same file\n");
        EXPECT_EQ(ReadBytes(Path("a")), text);
    }
    EXPECT_EQ(FolderEntries(Folder()), (std::vector<std::string>{"a", "hard-link", "soft-link"}));
}

TEST_F(Refusal, CommandLinesThatNameNoSingleJob) {
    WriteBytes(Path("a"), "text");
    WriteBytes(Path("b"), "text");
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"-o", "x", "a", "b"}, "-o names the output of a single input"},
        {{"-c", "a", "b"}, "several inputs cannot be compressed into one standard output"},
        {{"-d", "a"}, "unknown suffix"},
        {{"-d", "-t", "a"}, "excludes"},
        {{"-c", "-o", "x", "a"}, "excludes"},
        {{"--frobnicate", "a"}, "Try 'qor --help'"},
        {{"-L"}, "Try 'qor --help'"},
    };
    for (const auto& refused : cases) {
        SCOPED_TRACE(testing::PrintToString(refused.arguments));
        QorResult result = Run(refused.arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(Contains(result.err, refused.message)) << result.err;
        EXPECT_EQ(FolderEntries(Folder()), (std::vector<std::string>{"a", "b"}));
    }
}

TEST_F(Refusal, MissingInputsFailButTheOthersAreDone) {
    WriteBytes(Path("a"), "text");
    std::filesystem::create_directory(Path("folder"));
    QorResult result = Run({"missing", "a", "folder"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "qor: missing: No such file or directory\nqor: folder: is a directory\n");
    EXPECT_EQ(FolderEntries(Folder()), (std::vector<std::string>{"a", "a.qor", "folder"}));
}

TEST_F(Failure, FullDeviceOrMissingFolder) {
    WriteBytes(Path("a"), GeneratedBytes(InputKind::Text, 152089));
    ASSERT_EQ(Run({"a"}).exitCode, 0);
    const struct {
        std::vector<std::string> arguments;
        const char* stdoutPath;
        const char* message;
    } cases[] = {
        {{"-f", "-o", "/dev/full", "a"}, "", "No space left on device"},
        {{"-d", "-f", "-o", "/dev/full", "a.qor"}, "", "No space left on device"},
        {{"-c", "a"}, "/dev/full", "No space left on device"},
        {{"-dc", "a.qor"}, "/dev/full", "No space left on device"},
        {{"-o", "no/such/folder/a.qor", "a"}, "", "no/such/folder"},
        {{"-d", "-o", "missing/a", "a.qor"}, "", "No such file or directory"},
    };
    for (const auto& failing : cases) {
        SCOPED_TRACE(testing::PrintToString(failing.arguments));
        QorRun run;
        run.stdoutPath = failing.stdoutPath;
        QorResult result = Run(failing.arguments, run);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(Contains(result.err, failing.message)) << result.err;
        EXPECT_EQ(FolderEntries(Folder()), (std::vector<std::string>{"a", "a.qor"}));
    }
}

// Reading /proc/self/mem from its start fails with an I/O error after the open succeeded: the
// job is a failure, not a short success (nor, decoding, a file cut short), and no output is
// left.
TEST_F(Failure, InputThatCannotBeRead) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-o", "x.qor", "/proc/self/mem"},
          {"--block=100", "-o", "x.qor", "/proc/self/mem"},
          {"-c", "/proc/self/mem"},
          {"-d", "-o", "x", "/proc/self/mem"},
          {"-t", "/proc/self/mem"},
          {"-l", "/proc/self/mem"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        QorResult result = Run(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "qor: /proc/self/mem: error reading the input: Input/output error\n");
        EXPECT_EQ(FolderEntries(Folder()), std::vector<std::string>{});
    }
}

// A write that fails part-way (the file size limit) leaves neither the output nor a temporary
// file, and --rm keeps the source.
TEST_F(Failure, PartialOutputIsRemoved) {
    const std::string text = GeneratedBytes(InputKind::Text, 481861, 4);
    WriteBytes(Path("a"), text);
    ASSERT_EQ(Run({"-o", "complete.qor", "a"}).exitCode, 0);
    const std::string compressed = ReadBytes(Path("complete.qor"));
    ASSERT_GT(compressed.size(), 100000u);

    QorRun limited;
    limited.fileSizeLimit = 50000;
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--rm", "a"},
                                                      {"--block=1000", "-o", "b.qor", "a"},
                                                      {"-d", "-o", "restored", "complete.qor"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        QorResult result = Run(arguments, limited);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(Contains(result.err, "File too large")) << result.err;
        EXPECT_EQ(FolderEntries(Folder()), (std::vector<std::string>{"a", "complete.qor"}));
    }
    EXPECT_TRUE(ReadBytes(Path("a")) == text);
}

TEST_F(Failure, DamagedOrCutShortInput) {
    const std::string text = GeneratedBytes(InputKind::Records, 184320);
    WriteBytes(Path("a"), text);
    ASSERT_EQ(Run({"-o", "s.qor", "a"}).exitCode, 0);
    ASSERT_EQ(Run({"--block=4000", "-o", "b.qor", "a"}).exitCode, 0);
    const std::string stream = ReadBytes(Path("s.qor"));
    const std::string blocks = ReadBytes(Path("b.qor"));
    std::string badLength = blocks;
    badLength[8] = '\x30';  // first record's stored length 30000 + a little: beyond any payload
    badLength[9] = '\x75';
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> options;
        const char* message;
    } cases[] = {
        {"stream-cut", stream.substr(0, stream.size() / 2), {}, "cut short"},
        {"stream-cut-late", stream.substr(0, stream.size() - 1), {}, "cut short"},
        {"blocks-cut", blocks.substr(0, blocks.size() / 3), {}, "cut short"},
        {"blocks-no-terminator", blocks.substr(0, blocks.size() - 8), {}, "cut short"},
        {"blocks-bad-length", badLength, {}, "damaged"},
        {"header-only-magic", std::string("kWiP\0", 5), {}, "not a compressed file"},
        {"plain-text", "just some text", {}, "not a compressed file"},
        {"bare-cut", stream.substr(6, 500), {"--no-header"}, "cut short"},
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.name);
        WriteBytes(Path("bad.qor"), bad.bytes);
        for (const char* action : {"-d", "-t", "-l"}) {
            std::vector<std::string> arguments = bad.options;
            arguments.insert(arguments.begin(), action);
            arguments.push_back("bad.qor");
            QorResult result = Run(arguments);
            EXPECT_EQ(result.exitCode, 1) << action;
            EXPECT_EQ(result.err.rfind("qor: bad.qor: ", 0), 0u) << result.err;
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
            EXPECT_TRUE(Contains(result.err, bad.message)) << action << ": " << result.err;
            EXPECT_EQ(FolderEntries(Folder()),
                      (std::vector<std::string>{"a", "b.qor", "bad.qor", "s.qor"}))
                << action;
        }
    }
}

// A run ended by a signal while it writes removes its temporary file. The input is a pipe that
// never ends, so the run is surely still writing when the signal comes.
TEST_F(Failure, SignalRemovesTheTemporaryFile) {
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execl(QOR_BINARY, QOR_BINARY, "-o", Path("out.qor").c_str(), Path("pipe").c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    const int writer = open(Path("pipe").c_str(), O_WRONLY);  // waits for qor to open it
    ASSERT_GE(writer, 0);
    const std::string text = GeneratedBytes(InputKind::Text, 152089);
    ASSERT_EQ(write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    bool temporarySeen = false;
    for (int wait = 0; wait < 500 && !temporarySeen; ++wait) {
        for (const std::string& name : FolderEntries(Folder())) {
            temporarySeen = temporarySeen || name.rfind(".qor-", 0) == 0;
        }
        if (!temporarySeen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(temporarySeen);
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(writer);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(FolderEntries(Folder()), std::vector<std::string>{"pipe"});
}

}  // namespace
