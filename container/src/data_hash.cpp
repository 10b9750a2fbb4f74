// The hash is compiled into the library, so that programs linking it need no hash library.
#define XXH_INLINE_ALL
#include "data_hash.h"

#include <xxhash.h>

namespace qor_container {

namespace {
XXH3_state_t* State(void* state) { return static_cast<XXH3_state_t*>(state); }
}  // namespace

bool DataHash::Create() {
    m_state = XXH3_createState();
    if (!m_state) return false;
    Reset();
    return true;
}

void DataHash::Destroy() {
    if (m_state) XXH3_freeState(State(m_state));
    m_state = nullptr;
}

void DataHash::Reset() {
    XXH3_64bits_reset(State(m_state));
    m_length = 0;
}

void DataHash::Update(const uint8_t* data, size_t count) {
    if (count == 0) return;
    XXH3_64bits_update(State(m_state), data, count);
    m_length += count;
}

uint64_t DataHash::Digest() const { return XXH3_64bits_digest(State(m_state)); }

}  // namespace qor_container
