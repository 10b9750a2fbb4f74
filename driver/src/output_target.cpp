#include "output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace qor_driver {

namespace {

// The file that opening path for writing would write: a symbolic link's destination.
std::string ResolvedTarget(const char* path) {
    struct stat info;
    if (lstat(path, &info) == 0 && S_ISLNK(info.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(path, resolved)) return resolved;
    }
    return path;
}

// A name in the target's folder that no other file has, created with O_EXCL so that the
// umask applies as it does to a file that fopen creates. Returns the descriptor or -1.
int CreateTemporary(const std::string& target, std::string& name) {
    static std::atomic<unsigned> counter{0};
    const size_t slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    // A short piece of the target's name tells whose file it is and stays within NAME_MAX.
    const std::string base = target.substr(slash == std::string::npos ? 0 : slash + 1, 64);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + "." + base + "." + std::to_string(getpid()) + "." +
               std::to_string(counter.fetch_add(1)) + ".tmp";
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

OutputTarget::~OutputTarget() { Discard(); }

FILE* OutputTarget::Open(const char* path) {
    Discard();
    m_target = ResolvedTarget(path);
    struct stat existing;
    const bool exists = stat(m_target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        m_file = std::fopen(m_target.c_str(), "wb");
        return m_file;
    }
    const int fd = CreateTemporary(m_target, m_temporary);
    if (fd < 0) {
        m_temporary.clear();
        return nullptr;
    }
    if (exists) {
        // The new file takes the old one's owner (where allowed) and permission bits, which
        // writing over it in place would have kept. The owner first: changing it clears the
        // set-user-ID bit.
        // Either may be refused (another user's file); the new file then keeps what it has.
        const bool owned = fchown(fd, existing.st_uid, existing.st_gid) == 0;
        const bool moded = fchmod(fd, existing.st_mode & 07777) == 0;
        static_cast<void>(owned);
        static_cast<void>(moded);
    }
    m_file = fdopen(fd, "wb");
    if (!m_file) {
        const int error = errno;
        close(fd);
        unlink(m_temporary.c_str());
        m_temporary.clear();
        errno = error;
    }
    return m_file;
}

bool OutputTarget::Commit(int* error) {
    if (!m_file) return false;
    const bool closed = std::fclose(m_file) == 0;
    *error = closed ? 0 : errno;
    m_file = nullptr;
    if (closed && !m_temporary.empty() && std::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        *error = errno;
        unlink(m_temporary.c_str());
        m_temporary.clear();
        return false;
    }
    if (!closed && !m_temporary.empty()) unlink(m_temporary.c_str());
    m_temporary.clear();
    return closed;
}

void OutputTarget::Discard() {
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    if (!m_temporary.empty()) unlink(m_temporary.c_str());
    m_temporary.clear();
}

}  // namespace qor_driver
