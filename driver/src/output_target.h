// Where a path-based job writes its output: a temporary file beside the target that takes the
// target's place only once the job has succeeded, so that a job that fails leaves an existing
// file exactly as it was.
#ifndef QOR_DRIVER_OUTPUT_TARGET_H
#define QOR_DRIVER_OUTPUT_TARGET_H

#include <cstdio>
#include <string>

namespace qor_driver {

class OutputTarget {
public:
    OutputTarget() = default;
    // An output neither committed nor discarded is discarded.
    ~OutputTarget();
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    // Opens a stream for the output of path: a new temporary file in the target's folder, or,
    // for an existing target that is not a regular file (a device, a pipe), the target itself.
    // A symbolic link is followed, as opening it for writing would. Returns null with errno set.
    FILE* Open(const char* path);

    // Closes the stream and puts the temporary file in the target's place. False, with the
    // temporary file removed and the system error in *error, when the close or the rename
    // failed.
    bool Commit(int* error);
    // Closes the stream and removes the temporary file; the target stays as it was.
    void Discard();

private:
    FILE* m_file = nullptr;
    std::string m_target;     // the file the temporary file replaces
    std::string m_temporary;  // empty when the target is written in place
};

}  // namespace qor_driver

#endif  // QOR_DRIVER_OUTPUT_TARGET_H
