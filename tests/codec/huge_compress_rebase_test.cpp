// More than 4 GiB through one history: the position counter would wrap exactly where a block of
// never-seen byte pairs begins. Every stream's bytes must equal those of a short run with the
// same history before it, so rebasing changes nothing a counter without bounds would not.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "test_data.h"
#include "test_decode.h"

namespace qortest {
namespace {

// Text made only of bytes below 128: words, runs and repeats.
Bytes TextBlock(size_t n) {
    Bytes b = MixedText(n, 71);
    for (uint8_t& x : b) x &= 0x7F;
    return b;
}

// Streams with kept history, each one call; returns each stream's output.
class StreamCompressor {
public:
    StreamCompressor(uint32_t flags, uint32_t level)
        : flags_(flags | CF_KEEP_HISTORY | CF_END_OF_INPUT), level_(level), output_(300000) {}
    // Returns the stream's bytes, valid until the next call.
    std::pair<const uint8_t*, size_t> Stream(const Bytes& input) {
        const uint8_t* s = input.data();
        uint8_t* d = output_.data();
        uint32_t sc = static_cast<uint32_t>(input.size());
        uint32_t dc = static_cast<uint32_t>(output_.size());
        const CodecStatus st = CompressBuffer(&s, &d, &sc, &dc, history_.get(), flags_, level_);
        if (st != (CS_SOURCE_EMPTY | CS_STREAM_END)) return {nullptr, 0};
        return {output_.data(), static_cast<size_t>(d - output_.data())};
    }

private:
    History history_;
    uint32_t flags_, level_;
    Bytes output_;
};

TEST(HugeCompress, CounterWrapPointChangesNoByte) {
    // 42799 blocks of 100352 bytes are 2^32 - 2048 bytes: after the first stream's start at 2048,
    // a counter of 32 bits would reach 0 at the first byte of the block that follows them.
    constexpr size_t kBlockSize = 100352;
    constexpr size_t kBlocksBeforeWrap = 42799;
    constexpr size_t kBlocksAfter = 24;
    static_assert(uint64_t{kBlockSize} * kBlocksBeforeWrap == (uint64_t{1} << 32) - 2048);
    const Bytes text = TextBlock(kBlockSize);

    // The novel block starts with a pair whose bucket the text never uses: with a wrapped
    // counter its empty slot would look like a candidate at distance 0.
    std::set<uint32_t> used;
    for (size_t i = 0; i + 1 < text.size(); ++i) used.insert((256u * text[i] + text[i + 1]) % 2003);
    Bytes novel = RandomBytes(6000, 72);
    bool found = false;
    for (uint32_t a = 128; a < 256 && !found; ++a)
        for (uint32_t c = 128; c < 256 && !found; ++c)
            if (!used.count((256 * a + c) % 2003)) {
                novel[0] = static_cast<uint8_t>(a);
                novel[1] = static_cast<uint8_t>(c);
                found = true;
            }
    ASSERT_TRUE(found);

    for (const auto& [level, mode] : {std::pair<uint32_t, uint32_t>{2, 2}}) {
        const uint32_t flags = ModeFlags(mode);
        // Reference: the same sequence, short, far from any wrap or rebase.
        std::vector<Bytes> reference;
        Bytes all;
        {
            StreamCompressor c(flags, level);
            std::vector<const Bytes*> order;
            for (int i = 0; i < 6; ++i) order.push_back(&text);
            order.push_back(&novel);
            for (int i = 0; i < 6; ++i) order.push_back(&text);
            for (const Bytes* in : order) {
                auto [p, n] = c.Stream(*in);
                ASSERT_NE(p, nullptr);
                reference.emplace_back(p, p + n);
                all.insert(all.end(), in->begin(), in->end());
            }
        }
        // The streams settle: the same history before a block gives the same bytes.
        ASSERT_EQ(reference[4], reference[5]);
        ASSERT_EQ(reference[11], reference[12]);
        Bytes joined;
        for (const Bytes& r : reference) joined.insert(joined.end(), r.begin(), r.end());
        const Decoded back = DecodeStreams(joined, true, all.size());
        ASSERT_TRUE(back.ok);
        ASSERT_EQ(back.data, all);

        StreamCompressor c(flags, level);
        uint64_t total = 0;
        for (size_t i = 0; i < kBlocksBeforeWrap; ++i) {
            auto [p, n] = c.Stream(text);
            const Bytes& want = reference[std::min<size_t>(i, 5)];
            ASSERT_TRUE(p && n == want.size() && std::memcmp(p, want.data(), n) == 0)
                << "text block " << i;
            total += text.size();
        }
        {
            auto [p, n] = c.Stream(novel);
            ASSERT_TRUE(p && n == reference[6].size() &&
                        std::memcmp(p, reference[6].data(), n) == 0)
                << "novel block at " << total;
            total += novel.size();
        }
        for (size_t i = 0; i < kBlocksAfter; ++i) {
            auto [p, n] = c.Stream(text);
            const Bytes& want = reference[7 + std::min<size_t>(i, 5)];
            ASSERT_TRUE(p && n == want.size() && std::memcmp(p, want.data(), n) == 0)
                << "text block " << i << " after the novel block";
            total += text.size();
        }
        EXPECT_GT(total, uint64_t{1} << 32);
    }
}

}  // namespace
}  // namespace qortest
