// A plain reader of the compressed bit grammar, used by the compressor tests to check that every
// output decodes to its input. It reads all streams (segments) of a buffer one after the other.
#ifndef QOR_TEST_STREAM_READER_H
#define QOR_TEST_STREAM_READER_H

#include <cstdint>
#include <string>
#include <vector>

namespace qortest {

struct ReadResult {
    std::vector<uint8_t> data;
    size_t streams = 0;
    std::string error;  // empty when every stream was well formed
};

// keepHistory: matches may reach back over stream ends (at most 2047 bytes).
inline ReadResult ReadStreams(const std::vector<uint8_t>& bytes, bool keepHistory) {
    ReadResult result;
    size_t bit = 0;
    const size_t totalBits = bytes.size() * 8;
    bool overrun = false;
    auto get = [&](unsigned n) {
        uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i) {
            if (bit >= totalBits) {
                overrun = true;
                return v;
            }
            v = (v << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1);
            ++bit;
        }
        return v;
    };
    while (bit < totalBits) {
        const size_t streamStart = result.data.size();
        for (;;) {
            if (get(1) == 0) {
                const uint32_t byte = get(8);
                if (overrun) break;
                result.data.push_back(static_cast<uint8_t>(byte));
                continue;
            }
            uint32_t offset;
            if (get(1) == 1) {
                offset = get(7);
                if (offset == 0 && !overrun) {
                    bit = (bit + 7) / 8 * 8;
                    ++result.streams;
                    break;
                }
            } else {
                offset = get(11);
                if (offset < 128 && !overrun) {
                    result.error = "long form offset below 128";
                    return result;
                }
            }
            uint32_t length = get(2) + 2;
            if (length == 5) {
                length += get(2);
                if (length == 8) {
                    uint32_t group;
                    do {
                        group = get(4);
                        length += group;
                    } while (group == 15 && !overrun);
                }
            }
            if (overrun) break;
            const size_t reach =
                keepHistory ? result.data.size() : result.data.size() - streamStart;
            if (offset > reach || offset > 2047) {
                result.error = "match reaches before the data at output byte " +
                               std::to_string(result.data.size());
                return result;
            }
            for (uint32_t i = 0; i < length; ++i)
                result.data.push_back(result.data[result.data.size() - offset]);
        }
        if (overrun) {
            result.error = "stream without end marker";
            return result;
        }
    }
    return result;
}

}  // namespace qortest

#endif
