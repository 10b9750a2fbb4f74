#include "output_file.h"

#include <fcntl.h>
#include <stdio.h>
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

std::string AlreadyExists(const std::string& path) {
    return path + " already exists (use -f to overwrite it)";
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

    m_overwrite = overwrite;
    struct stat existing {};
    struct stat link {};
    const bool followed = stat(path.c_str(), &existing) == 0;
    if (followed && S_ISDIR(existing.st_mode)) {
        error = path + ": is a directory";
        return false;
    }
    // Whatever the name stands for (a symbolic link, even a dangling one, a pipe, a device) is
    // only written over when asked to.
    if (lstat(path.c_str(), &link) == 0 && !overwrite) {
        error = AlreadyExists(path);
        return false;
    }
    if (followed) {
        if (!S_ISREG(existing.st_mode)) {
            // Devices and pipes cannot be replaced by a rename; they are written in place.
            m_file = std::fopen(path.c_str(), "wb");
            if (!m_file) {
                error = Describe("cannot open " + path, errno);
                return false;
            }
            return true;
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
    // Root may give the new file the input's owner and group, as a copy would have; before the
    // permission bits, which a change of owner may clear.
    if (source && geteuid() == 0 && fchown(fd, source->st_uid, source->st_gid) != 0) {
        // best effort, as for the permission bits and times
    }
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
        if (!PlaceTemporary(error)) {
            Discard();
            return false;
        }
        m_tempPath.clear();
        ClearPendingTemp();
    }
    return true;
}

bool OutputFile::PlaceTemporary(std::string& error) {
    if (m_overwrite) {
        if (std::rename(m_tempPath.c_str(), m_path.c_str()) == 0) return true;
        error = Describe("cannot rename the new file to " + m_path, errno);
        return false;
    }
    // A target that appeared while the job ran is not replaced: the rename refuses to, or, on
    // file systems without that rename, a second name is made (which refuses as well) and the
    // temporary one removed.
    if (renameat2(AT_FDCWD, m_tempPath.c_str(), AT_FDCWD, m_path.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    int failure = errno;
    if (failure == EINVAL || failure == ENOSYS || failure == ENOTSUP) {
        if (link(m_tempPath.c_str(), m_path.c_str()) == 0) {
            unlink(m_tempPath.c_str());
            return true;
        }
        failure = errno;
    }
    error = failure == EEXIST ? AlreadyExists(m_path)
                              : Describe("cannot rename the new file to " + m_path, failure);
    return false;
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
        // A signal the parent set to be ignored (nohup, a shell's background job) stays ignored.
        struct sigaction current {};
        if (sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = OnFatalSignal;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber, &action, nullptr);
    }
    // Beyond the file size limit a write then fails (EFBIG) and is a write error like any other,
    // instead of ending the process with the temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace qor_cli
