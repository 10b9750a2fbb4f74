// Faults around a run: signals, targets that appear or are not files, inputs that change or
// cannot be read. After each, the input and any target that was there are checked byte for byte.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include "cli_support.h"

namespace {

using qor_inputs::InputKind;

class Faults : public QorTest {
protected:
    // Starts qor in the test's folder with standard input from /dev/null and its messages into
    // the file "err"; SIGHUP is ignored first when asked, as nohup does.
    pid_t Start(const std::vector<std::string>& arguments, bool ignoreHangup = false) {
        const pid_t pid = fork();
        if (pid != 0) return pid;
        if (chdir(Folder().c_str()) != 0) _exit(126);
        if (ignoreHangup) std::signal(SIGHUP, SIG_IGN);
        const int null = open("/dev/null", O_RDWR);
        const int err = open("err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(QOR_BINARY)};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        alarm(120);
        execv(QOR_BINARY, argv.data());
        _exit(127);
    }

    // Waits until the run has created its temporary file.
    bool TemporarySeen() {
        for (int wait = 0; wait < 5000; ++wait) {
            for (const std::string& name : FolderEntries(Folder())) {
                if (name.rfind(".qor-", 0) == 0) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // The exit code of the run, or 128 + the signal that ended it.
    static int Finish(pid_t pid) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string Messages() {
        std::string err = ReadBytes(Path("err"));
        std::filesystem::remove(Path("err"));
        return err;
    }
};

// A hangup ends a run unless the parent ignored it (nohup): then the run goes on and finishes
// its file. Ended, it leaves nothing behind.
TEST_F(Faults, HangupIsIgnoredWhenTheParentIgnoredIt) {
    const std::string text = GeneratedBytes(InputKind::Text, 152089);
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    for (bool ignored : {true, false}) {
        SCOPED_TRACE(ignored ? "ignored" : "default");
        const pid_t pid = Start({"-o", "out.qor", "pipe"}, ignored);
        const int writer = open(Path("pipe").c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        const size_t half = text.size() / 2;
        ASSERT_EQ(write(writer, text.data(), half), static_cast<ssize_t>(half));
        EXPECT_TRUE(TemporarySeen());
        kill(pid, SIGHUP);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // A writer whose reader has gone gets EPIPE instead of being killed.
        std::signal(SIGPIPE, SIG_IGN);
        (void)!write(writer, text.data() + half, text.size() - half);
        close(writer);
        const int exitCode = Finish(pid);
        if (ignored) {
            EXPECT_EQ(exitCode, 0) << Messages();
            EXPECT_EQ(Run({"-dc", "out.qor"}).out, text);
            std::filesystem::remove(Path("out.qor"));
        } else {
            EXPECT_EQ(exitCode, 128 + SIGHUP);
        }
        Messages();
        EXPECT_EQ(FolderEntries(Folder()), std::vector<std::string>{"pipe"});
    }
}

// Without -f, a target that appears while the job runs is kept and the job fails; with -f it is
// replaced by the result.
TEST_F(Faults, TargetThatAppearsWhileTheJobRuns) {
    const std::string text = GeneratedBytes(InputKind::Text, 125179, 3);
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    for (bool force : {false, true}) {
        SCOPED_TRACE(force ? "-f" : "without -f");
        std::vector<std::string> arguments = {"-o", "out.qor", "pipe"};
        if (force) arguments.insert(arguments.begin(), "-f");
        const pid_t pid = Start(arguments);
        const int writer = open(Path("pipe").c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(write(writer, text.data(), 1000), 1000);
        EXPECT_TRUE(TemporarySeen());
        WriteBytes(Path("out.qor"), "precious");
        ASSERT_EQ(write(writer, text.data() + 1000, text.size() - 1000),
                  static_cast<ssize_t>(text.size() - 1000));
        close(writer);
        const int exitCode = Finish(pid);
        const std::string err = Messages();
        if (force) {
            EXPECT_EQ(exitCode, 0) << err;
            EXPECT_EQ(Run({"-dc", "out.qor"}).out, text);
        } else {
            EXPECT_EQ(exitCode, 1);
            EXPECT_EQ(err, "qor: out.qor already exists (use -f to overwrite it)\n");
            EXPECT_EQ(ReadBytes(Path("out.qor")), "precious");
        }
        EXPECT_EQ(FolderEntries(Folder()), (std::vector<std::string>{"out.qor", "pipe"}));
        std::filesystem::remove(Path("out.qor"));
    }
}

// Targets that are not regular files are refused as existing without -f, and left as they were.
TEST_F(Faults, TargetsThatAreNotRegularFiles) {
    const std::string text = "input text, kept byte for byte";
    WriteBytes(Path("a"), text);
    ASSERT_EQ(Run({"-o", "a.qor", "a"}).exitCode, 0);
    const std::string compressed = ReadBytes(Path("a.qor"));
    WriteBytes(Path("kept"), "kept");
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/null", Path("to-device").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", Path("dangling").c_str()), 0);
    ASSERT_EQ(symlink("kept", Path("to-file").c_str()), 0);
    const std::vector<std::string> folder = FolderEntries(Folder());
    for (const char* target : {"fifo", "to-device", "dangling", "to-file"}) {
        const std::vector<std::string> jobs[] = {{"-o", target, "a"},
                                                 {"-d", "-o", target, "a.qor"}};
        for (const std::vector<std::string>& arguments : jobs) {
            SCOPED_TRACE(testing::PrintToString(arguments));
            QorResult result = Run(arguments);
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.err,
                      "qor: " + std::string(target) + " already exists (use -f to overwrite it)\n");
            EXPECT_EQ(FolderEntries(Folder()), folder);
            EXPECT_EQ(ReadBytes(Path("kept")), "kept");
            EXPECT_EQ(ReadBytes(Path("a")), text);
            EXPECT_EQ(ReadBytes(Path("a.qor")), compressed);
        }
    }
    EXPECT_EQ(std::filesystem::read_symlink(Path("to-device")), "/dev/null");
    EXPECT_EQ(std::filesystem::read_symlink(Path("dangling")), "nowhere");

    // With -f a device is written in place, through the link; --rm keeps an input whose output
    // is not a regular file.
    QorResult result = Run({"-f", "--rm", "-o", "to-device", "a"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err,
              "qor: a: kept, --rm removes an input only once its output is a regular file "
              "written completely\n");
    EXPECT_EQ(ReadBytes(Path("a")), text);
    EXPECT_EQ(std::filesystem::read_symlink(Path("to-device")), "/dev/null");
}

// Inputs that cannot be read as files get their own message from every action.
TEST_F(Faults, DirectoryAndSocketInputs) {
    std::filesystem::create_directory(Path("folder.qor"));
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = Path("socket.qor");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const struct {
        const char* name;
        const char* message;
    } inputs[] = {{"folder.qor", "is a directory"},
                  {"socket.qor", "is a socket, not a file that can be read"}};
    for (const auto& input : inputs) {
        for (const char* action : {"-c", "-d", "-t", "-l", "-b"}) {
            SCOPED_TRACE(std::string(input.name) + " " + action);
            QorResult result = Run({action, input.name});
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.err, "qor: " + std::string(input.name) + ": " + input.message + "\n");
            EXPECT_EQ(result.out, "");
        }
    }
    close(listener);
    EXPECT_EQ(FolderEntries(Folder()), (std::vector<std::string>{"folder.qor", "socket.qor"}));
}

// An input that grows while it is compressed: a warning naming it, exit status 2, the output
// of what was read kept, and --rm keeps the input.
TEST_F(Faults, InputThatChangesSizeWhileCompressed) {
    const std::string text = GeneratedBytes(InputKind::Text, 426754, 2);
    std::string big;
    while (big.size() < (16u << 20)) big += text;
    WriteBytes(Path("big"), big);
    const pid_t pid = Start({"--rm", "big"});
    EXPECT_TRUE(TemporarySeen());
    kill(pid, SIGSTOP);
    {
        std::FILE* grow = std::fopen(Path("big").c_str(), "ab");
        ASSERT_NE(grow, nullptr);
        std::fwrite(text.data(), 1, text.size(), grow);
        std::fclose(grow);
    }
    kill(pid, SIGCONT);
    EXPECT_EQ(Finish(pid), 2);
    EXPECT_EQ(Messages(),
              "qor: big: file size changed while compressing\n"
              "qor: big: kept, it changed while it was compressed\n");
    EXPECT_TRUE(ReadBytes(Path("big")) == big + text);
    QorResult restored = Run({"-dc", "big.qor"});
    EXPECT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_TRUE(restored.out == big || restored.out == big + text);
}

TEST_F(Faults, EmptyOutputName) {
    WriteBytes(Path("a"), "text");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-o", "", "a"}, {"--output=", "a"}, {"-d", "-o", "", "a"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        QorResult result = Run(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err.rfind("qor: -o needs a file name\n", 0), 0u) << result.err;
        EXPECT_EQ(FolderEntries(Folder()), std::vector<std::string>{"a"});
    }
}

// Run as root, the output keeps the input's owner and group, both ways.
TEST_F(Faults, RootKeepsTheOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    WriteBytes(Path("a"), GeneratedBytes(InputKind::Table, 24603));
    ASSERT_EQ(chown(Path("a").c_str(), 4321, 8765), 0);
    ASSERT_EQ(Run({"a"}).exitCode, 0);
    std::filesystem::rename(Path("a"), Path("original"));
    ASSERT_EQ(Run({"-d", "a.qor"}).exitCode, 0);
    for (const char* name : {"a.qor", "a"}) {
        struct stat info {};
        ASSERT_EQ(stat(Path(name).c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 4321u) << name;
        EXPECT_EQ(info.st_gid, 8765u) << name;
    }
    EXPECT_EQ(ReadBytes(Path("a")), ReadBytes(Path("original")));
}

}  // namespace
