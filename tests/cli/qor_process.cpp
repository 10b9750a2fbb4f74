#include "qor_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

[[noreturn]] void Fail(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Opens a pseudo-terminal; returns the controller and sets `follower` to the other end.
int OpenTerminal(int& follower) {
    const int controller = posix_openpt(O_RDWR | O_NOCTTY);
    if (controller < 0 || grantpt(controller) != 0 || unlockpt(controller) != 0) Fail("pty");
    follower = open(ptsname(controller), O_RDWR | O_NOCTTY);
    if (follower < 0) Fail("pty follower");
    return controller;
}

// Reads everything from the given descriptors until each reports its end.
void Drain(int outFd, int errFd, QorResult& result) {
    struct Source {
        int fd;
        std::string* text;
    };
    std::vector<Source> sources;
    if (outFd >= 0) sources.push_back({outFd, &result.out});
    if (errFd >= 0) sources.push_back({errFd, &result.err});
    while (!sources.empty()) {
        std::vector<pollfd> polls;
        for (const Source& source : sources) polls.push_back({source.fd, POLLIN, 0});
        if (poll(polls.data(), polls.size(), -1) < 0) {
            if (errno == EINTR) continue;
            Fail("poll");
        }
        for (size_t i = polls.size(); i-- > 0;) {
            if (polls[i].revents == 0) continue;
            char buffer[65536];
            const ssize_t n = read(sources[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sources[i].text->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {  // a pty reports its end as EIO
                close(sources[i].fd);
                sources.erase(sources.begin() + static_cast<long>(i));
            }
        }
    }
}

}  // namespace

QorResult RunQor(const std::vector<std::string>& arguments, const QorRun& run) {
    std::string stdinPath = run.stdinPath;
    std::string temporaryInput;
    if (stdinPath.empty() && !run.stdinTerminal) {
        char pattern[] = "/tmp/qor-stdin-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0) Fail("mkstemp");
        if (!run.stdinData.empty() && write(fd, run.stdinData.data(), run.stdinData.size()) !=
                                          static_cast<ssize_t>(run.stdinData.size())) {
            Fail("write stdin");
        }
        close(fd);
        temporaryInput = stdinPath = pattern;
    }

    int outPipe[2] = {-1, -1};
    int errPipe[2];
    if ((run.stdoutPath.empty() && !run.stdoutTerminal && pipe(outPipe) != 0) ||
        pipe(errPipe) != 0) {
        Fail("pipe");
    }
    int follower = -1;
    const int controller = (run.stdinTerminal || run.stdoutTerminal) ? OpenTerminal(follower) : -1;

    const pid_t pid = fork();
    if (pid < 0) Fail("fork");
    if (pid == 0) {
        if (!run.directory.empty() && chdir(run.directory.c_str()) != 0) _exit(126);
        const int in = run.stdinTerminal ? follower : open(stdinPath.c_str(), O_RDONLY);
        int out = -1;
        if (run.stdoutTerminal) {
            out = follower;
        } else if (!run.stdoutPath.empty()) {
            out = open(run.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        } else {
            out = outPipe[1];
        }
        if (in < 0 || out < 0) _exit(126);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        if (run.fileSizeLimit >= 0) {
            // SIGXFSZ as a shell leaves it: qor itself must turn a write beyond the limit into a
            // write error instead of being killed.
            std::signal(SIGXFSZ, SIG_DFL);
            const rlimit limit{static_cast<rlim_t>(run.fileSizeLimit),
                               static_cast<rlim_t>(run.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(QOR_BINARY));
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        for (int fd = 3; fd < 256; ++fd) close(fd);
        alarm(300);  // a run that hangs ends instead of stalling the test
        execv(QOR_BINARY, argv.data());
        _exit(127);
    }

    if (outPipe[1] >= 0) close(outPipe[1]);
    close(errPipe[1]);
    if (follower >= 0) close(follower);
    QorResult result;
    // What the run writes to a terminal standard output arrives at the controller.
    Drain(run.stdoutTerminal ? controller : outPipe[0], errPipe[0], result);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (controller >= 0 && !run.stdoutTerminal) close(controller);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (!temporaryInput.empty()) unlink(temporaryInput.c_str());
    return result;
}
