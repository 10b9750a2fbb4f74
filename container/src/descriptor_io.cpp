/*
 * Adapts POSIX read and write to the callbacks of the reader and writer: a read may return fewer
 * bytes than asked, while a write finishes the whole buffer or fails.
 */
#include "descriptor_io.h"

#include <unistd.h>

#include <cerrno>

namespace qor_container {

ptrdiff_t ReadDescriptor(void* user, uint8_t* buffer, size_t size) {
    const int fd = *static_cast<const int*>(user);
    for (;;) {
        const ssize_t n = read(fd, buffer, size);
        // 0 means the end of input; after a failure errno still holds the cause for the reader.
        if (n >= 0 || errno != EINTR) return n;
    }
}

int WriteDescriptor(void* user, const uint8_t* data, size_t size) {
    const int fd = *static_cast<const int*>(user);
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            return -1;
        }
    }
    return 0;
}

}  // namespace qor_container
