// The running length and XXH3 hash of the uncompressed data, for the integrity trailer.
#ifndef QOR_CONTAINER_DATA_HASH_H
#define QOR_CONTAINER_DATA_HASH_H

#include <cstddef>
#include <cstdint>

namespace qor_container {

class DataHash {
public:
    // Allocates the hash state; false when it cannot be allocated.
    bool Create();
    void Destroy();
    void Reset();
    void Update(const uint8_t* data, size_t count);
    uint64_t Length() const { return m_length; }
    uint64_t Digest() const;

private:
    void* m_state = nullptr;
    uint64_t m_length = 0;
};

}  // namespace qor_container

#endif  // QOR_CONTAINER_DATA_HASH_H
