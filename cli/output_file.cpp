#include "output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace qor_cli {

namespace {

// The temporary file being written, for the signal handler. Set only while a file is open.
char g_pendingTemp[4096];
volatile sig_atomic_t g_hasPendingTemp = 0;

void SetPendingTemp(const std::string& path) {
    if (path.size() >= sizeof g_pendingTemp) return;  // too long to remember; not removed
    std::memcpy(g_pendingTemp, path.c_str(), path.size() + 1);
    g_hasPendingTemp = 1;
}

void ClearPendingTemp() { g_hasPendingTemp = 0; }

void OnFatalSignal(int signalNumber) {
    if (g_hasPendingTemp) unlink(g_pendingTemp);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

std::string Describe(const std::string& what, int errorNumber) {
    return what + ": " + std::strerror(errorNumber);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

void OutputFile::OpenStdout() {
    m_file = stdout;
    m_isStdout = true;
}

bool OutputFile::Open(const std::string& path, bool overwrite, const struct stat* source,
                      std::string& error) {
    m_path = path;
    m_hasSource = source != nullptr;
    if (source) m_source = *source;

    struct stat existing {};
    if (stat(path.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) {
            error = path + ": is a directory";
            return false;
        }
        if (!S_ISREG(existing.st_mode)) {
            // Devices and pipes cannot be replaced by a rename; they are written in place.
            m_file = std::fopen(path.c_str(), "wb");
            if (!m_file) {
                error = Describe("cannot open " + path, errno);
                return false;
            }
            return true;
        }
        if (!overwrite) {
            error = path + " already exists (use -f to overwrite it)";
            return false;
        }
    }

    std::string pattern = FolderOf(path) + "/.qor-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        error = Describe("cannot create " + path, errno);
        return false;
    }
    m_tempPath = pattern;
    SetPendingTemp(m_tempPath);
    const mode_t mode = source ? (source->st_mode & 0777) : [] {
        const mode_t mask = umask(0);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    fchmod(fd, mode);  // best effort, as for the times below
    m_file = fdopen(fd, "wb");
    if (!m_file) {
        error = Describe("cannot open " + m_tempPath, errno);
        close(fd);
        Discard();
        return false;
    }
    return true;
}

bool OutputFile::Commit(std::string& error) {
    const std::string shown = m_isStdout ? std::string("standard output") : m_path;
    if (!m_file) {
        error = "no output open for " + shown;
        return false;
    }
    if (m_isStdout) {
        const bool ok = std::fflush(stdout) == 0 && !std::ferror(stdout);
        if (!ok) error = Describe("error writing to " + shown, errno);
        m_file = nullptr;
        return ok;
    }
    bool ok = std::fflush(m_file) == 0 && !std::ferror(m_file);
    int failure = errno;
    if (ok && !m_tempPath.empty() && m_hasSource) {
        const struct timespec times[2] = {m_source.st_atim, m_source.st_mtim};
        futimens(fileno(m_file), times);
    }
    if (std::fclose(m_file) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    m_file = nullptr;
    if (!ok) {
        error = Describe("error writing to " + shown, failure);
        Discard();
        return false;
    }
    if (!m_tempPath.empty()) {
        if (std::rename(m_tempPath.c_str(), m_path.c_str()) != 0) {
            error = Describe("cannot rename the new file to " + m_path, errno);
            Discard();
            return false;
        }
        m_tempPath.clear();
        ClearPendingTemp();
    }
    return true;
}

void OutputFile::Discard() {
    if (m_file && !m_isStdout) std::fclose(m_file);
    m_file = nullptr;
    if (!m_tempPath.empty()) {
        unlink(m_tempPath.c_str());
        m_tempPath.clear();
        ClearPendingTemp();
    }
}

void RemoveTemporaryOnSignals() {
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction action {};
        action.sa_handler = OnFatalSignal;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber, &action, nullptr);
    }
}

}  // namespace qor_cli
