// Read and write functions over a file descriptor, for the ...OpenFd calls.
#ifndef QOR_CONTAINER_DESCRIPTOR_IO_H
#define QOR_CONTAINER_DESCRIPTOR_IO_H

#include <cstddef>
#include <cstdint>

namespace qor_container {

// user points to the int descriptor. Interrupted calls are retried.
ptrdiff_t ReadDescriptor(void* user, uint8_t* buffer, size_t size);
int WriteDescriptor(void* user, const uint8_t* data, size_t size);

}  // namespace qor_container

#endif  // QOR_CONTAINER_DESCRIPTOR_IO_H
