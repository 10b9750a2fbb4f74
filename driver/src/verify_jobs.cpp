// Comparison, round trip and directory listing.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <qor/driver/file_codec.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int CFileCodec::CompareFiles(const char* firstPath, const char* secondPath) {
    m_lastJob = JobReport{};
    FILE* first = OpenInput(firstPath);
    if (!first) {
        m_lastJob.errorNumber = errno;
        ShowFileError("Error opening file", firstPath);
        m_lastJob.outcome = JobOutcome::OpenFailed;
        return 0;
    }
    FILE* second = OpenInput(secondPath);
    if (!second) {
        m_lastJob.errorNumber = errno;
        ShowFileError("Error opening file", secondPath);
        m_lastJob.outcome = JobOutcome::OpenFailed;
        std::fclose(first);
        return 0;
    }

    bool equal = true;
    while (!std::feof(first)) {
        if (CancelRequested(firstPath)) {
            std::fclose(first);
            std::fclose(second);
            return 0;
        }
        size_t firstCount = std::fread(m_pOutBuffer.get(), 1, kReadSize, first);
        size_t secondCount = std::fread(m_pInBuffer.get(), 1, kReadSize, second);
        // A read error never sets the end-of-file indicator; without this the loop would not end.
        if (std::ferror(first) || std::ferror(second)) {
            m_lastJob.errorNumber = errno;
            ShowFileError("Error reading file", std::ferror(first) ? firstPath : secondPath);
            m_lastJob.outcome = JobOutcome::ReadError;
            equal = false;
            break;
        }
        if (firstCount != secondCount) {
            ShowMessage(
                "Decompression ERROR: decompressed number of bytes does NOT match raw number of "
                "bytes.");
            m_lastJob.outcome = JobOutcome::Different;
            equal = false;
            break;
        }
        if (std::memcmp(m_pOutBuffer.get(), m_pInBuffer.get(), firstCount) != 0) {
            ShowMessage("Decompression ERROR: decompressed data does NOT match raw data.");
            m_lastJob.outcome = JobOutcome::Different;
            equal = false;
            break;
        }
        m_lastJob.inCount += firstCount;
    }
    if (equal) ShowComparison(firstPath, secondPath);
    std::fclose(first);
    std::fclose(second);
    return equal ? 1 : 0;
}

int CFileCodec::RoundTripTest(const char* sourcePath, const char* compressedPath,
                              const char* restoredPath) {
    // The comparison runs even when a step before it failed; its lines tell what happened. A
    // failed step's output is kept for it to compare, as it would be written in place.
    RunCompression(sourcePath, compressedPath, false, true);
    if (m_lastJob.outcome == JobOutcome::Cancelled) return 0;
    RunDecompression(compressedPath, restoredPath, true);
    if (m_lastJob.outcome == JobOutcome::Cancelled) return 0;
    return CompareFiles(sourcePath, restoredPath);
}

// One level of the directory walk, linked to the levels above it, so that a directory that
// appears again below itself (a bind mount) is not walked a second time.
struct CFileCodec::DirectoryLevel {
    dev_t device;
    ino_t inode;
    const DirectoryLevel* parent;
};

int CFileCodec::ListDirectory(const char* path, bool recursive) {
    m_lastJob = JobReport{};
    // One buffer for the path lines of all levels, so that deep trees cost little stack.
    char fullPath[PATH_MAX];
    return ListDirectoryLevel(path, recursive, nullptr, fullPath, sizeof fullPath);
}

namespace {

bool IsDotOrDotDot(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

}  // namespace

int CFileCodec::ListDirectoryLevel(const char* path, bool recursive, const DirectoryLevel* parent,
                                   char* fullPath, size_t fullPathSize) {
    // Remembered as an open directory, so that coming back works even if its path changes. A
    // path descriptor needs no read permission: a directory that may only be entered will do.
    int home = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (home < 0 || chdir(path) != 0) {
        if (home >= 0) close(home);
        ShowFileError("Error changing to directory", path);
        return 0;
    }

    // Back to the remembered directory on every way out.
    auto leave = [home](int result) {
        if (fchdir(home) != 0) result = 0;
        close(home);
        return result;
    };

    int result = 1;
    struct stat here;
    DirectoryLevel level{0, 0, parent};
    if (stat(".", &here) == 0) {
        level.device = here.st_dev;
        level.inode = here.st_ino;
    }
    const char* shown = getcwd(fullPath, fullPathSize) ? fullPath : path;
    if (Cancelled(shown)) return leave(0);
    ShowPathLine(shown);

    DIR* search = opendir(".");
    if (!search) {
        ShowFileError("Error finding first file in", path);
        result = 0;
    } else {
        while (const dirent* entry = readdir(search)) {
            // Symbolic links count as what they point to; one to a directory is not a file.
            struct stat info;
            bool isDirectory =
                fstatat(dirfd(search), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
            if (isDirectory) continue;
            // Between two lines the walk may be asked to stop; it then leaves every level.
            if (Cancelled(shown)) break;
            ShowMessage(entry->d_name);
        }
        closedir(search);

        if (recursive && m_lastJob.outcome != JobOutcome::Cancelled) {
            search = opendir(".");
            if (!search) {
                result = 0;
            } else {
                while (const dirent* entry = readdir(search)) {
                    if (IsDotOrDotDot(entry->d_name)) continue;
                    if (m_lastJob.outcome == JobOutcome::Cancelled) break;
                    // Real directories only: links are not followed, so no walk can loop.
                    struct stat info;
                    if (fstatat(dirfd(search), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
                        !S_ISDIR(info.st_mode)) {
                        continue;
                    }
                    bool seen = false;
                    for (const DirectoryLevel* up = &level; up && !seen; up = up->parent) {
                        seen = up->device == info.st_dev && up->inode == info.st_ino;
                    }
                    if (!seen)
                        ListDirectoryLevel(entry->d_name, true, &level, fullPath, fullPathSize);
                }
                closedir(search);
            }
        }
    }

    return leave(m_lastJob.outcome == JobOutcome::Cancelled ? 0 : result);
}
