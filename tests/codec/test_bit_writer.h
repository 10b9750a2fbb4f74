// The stream format written bit by bit, for tests that need exact compressed bytes.
#ifndef QOR_TESTS_TEST_BIT_WRITER_H
#define QOR_TESTS_TEST_BIT_WRITER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qor_test {

// Writes fields most significant bit first, as the stream format lays them out.
class BitWriter {
public:
    void Put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (used_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (used_ % 8));
            ++used_;
        }
    }
    void Literal(uint8_t byte) { Put(byte, 9); }
    // Short form for offsets below 128 unless longForm; any offset bits are written as given.
    void Match(uint32_t offset, uint32_t length, bool longForm = false) {
        if (offset < 128 && !longForm) {
            Put(0x180 | offset, 9);
        } else {
            Put(0x1000 | offset, 13);
        }
        Length(length);
    }
    void Length(uint32_t length) {
        if (length <= 4) {
            Put(length - 2, 2);
        } else if (length <= 7) {
            Put(0xC | (length - 5), 4);
        } else {
            Put(0xF, 4);
            uint32_t rest = length - 8;
            while (rest >= 15) {
                Put(0xF, 4);
                rest -= 15;
            }
            Put(rest, 4);
        }
    }
    // End marker and zero padding to the byte boundary.
    void End() {
        Put(0x180, 9);
        used_ = bytes_.size() * 8;
    }
    size_t BitCount() const { return used_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t used_ = 0;
};

}  // namespace qor_test

#endif
