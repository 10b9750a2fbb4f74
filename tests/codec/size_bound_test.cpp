// CompressedSizeBound against real streams: one call into a destination of exactly the bound's
// size must complete the stream at every level and mode, whatever the data, and data without any
// match must reach the bound exactly (so it is not larger than it has to be).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qor/codec.h"
#include "test_data.h"
#include "test_decode.h"

namespace {

using qortest::Block;
using qortest::Bytes;
using qortest::History;

// Independent of the library: 9 bits for every literal and 9 for the end marker, in whole bytes.
uint64_t LongestStream(uint64_t n) { return (9 * n + 9 + 7) / 8; }

struct Input {
    std::string name;
    Bytes data;
    bool noMatch;  // no pair of neighbours recurs within the window: all literals
};

// UniquePairs goes up to 65536 bytes; beyond, it is repeated, which keeps every recurrence of a
// pair 65536 bytes away, far outside the window.
Bytes NoMatchBytes(size_t n) {
    const Bytes cycle = qortest::UniquePairs(65536);
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = cycle[i % cycle.size()];
    return b;
}

std::vector<Input> Inputs() {
    std::vector<Input> inputs;
    // Around the 16-byte floor and the 4 bytes every call leaves unsearched.
    for (size_t n : {0, 1, 2, 3, 4, 5, 11, 12, 13, 14, 15, 16, 17, 100}) {
        inputs.push_back({"no-match " + std::to_string(n), NoMatchBytes(n), true});
    }
    inputs.push_back({"no-match 70000", NoMatchBytes(70000), true});
    inputs.push_back({"random 20000", qortest::RandomBytes(20000, 21), false});
    inputs.push_back({"text 20000", qortest::MixedText(20000, 21), false});
    inputs.push_back({"one byte value 5000", Bytes(5000, 'a'), false});
    return inputs;
}

struct Call {
    CodecStatus status;
    Bytes output;
};

// One CompressBuffer call over the whole input into an exact-size destination (an overrun shows
// under AddressSanitizer).
Call CompressOnce(const Bytes& input, uint64_t room, uint32_t flags, uint32_t level) {
    History history;
    Block source(input.data(), input.size());
    Block destination(room);
    const uint8_t* s = source.data();
    uint8_t* d = destination.data();
    uint32_t sc = static_cast<uint32_t>(input.size());
    uint32_t dc = static_cast<uint32_t>(room);
    Call call;
    call.status = CompressBuffer(&s, &d, &sc, &dc, history.get(), flags | CF_END_OF_INPUT, level);
    call.output.assign(destination.data(), d);
    return call;
}

TEST(CompressedSizeBound, OneCallFitsAtEveryLevelAndMode) {
    const std::vector<Input> inputs = Inputs();
    // The no-match inputs are what they claim: a pair recurs only beyond the 2047-byte window.
    {
        const Bytes b = NoMatchBytes(70000);
        std::vector<int64_t> lastSeen(65536, -65536);
        for (size_t i = 0; i + 1 < b.size(); ++i) {
            const size_t pair = b[i] * 256u + b[i + 1];
            ASSERT_GT(static_cast<int64_t>(i) - lastSeen[pair], 2047) << "at " << i;
            lastSeen[pair] = static_cast<int64_t>(i);
        }
    }
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
        const uint64_t bound = CompressedSizeBound(static_cast<uint32_t>(input.data.size()));
        ASSERT_GE(bound, LongestStream(input.data.size()));
        for (uint32_t mode = 0; mode <= 3; ++mode) {
            for (uint32_t level = 0; level <= 255; ++level) {
                SCOPED_TRACE("mode " + std::to_string(mode) + " level " + std::to_string(level));
                const Call call = CompressOnce(input.data, bound, qortest::ModeFlags(mode), level);
                ASSERT_EQ(call.status, CS_SOURCE_EMPTY | CS_STREAM_END);
                ASSERT_LE(call.output.size(), bound);
                if (input.noMatch) {
                    ASSERT_EQ(call.output.size(), LongestStream(input.data.size()));
                }
                // The decoder is run only at some levels: the sizes are what is under test.
                if (level % 64 == 0) {
                    const qortest::Decoded back =
                        qortest::DecodeStreams(call.output, false, input.data.size());
                    ASSERT_TRUE(back.ok);
                    ASSERT_EQ(back.data, input.data);
                }
            }
        }
    }
}

// CF_STOP_WHEN_FULL holds 12 bytes back: with them the stream comes out whole and the same, without
// them a stream that reaches the bound is closed early.
TEST(CompressedSizeBound, StopWhenFullNeedsTwelveMore) {
    const Bytes input = NoMatchBytes(3000);
    const uint64_t bound = CompressedSizeBound(static_cast<uint32_t>(input.size()));
    for (uint32_t level : {0u, 7u, 255u}) {
        SCOPED_TRACE(level);
        const Call plain = CompressOnce(input, bound, qortest::ModeFlags(2), level);
        const Call held =
            CompressOnce(input, bound + 12, CF_STOP_WHEN_FULL | qortest::ModeFlags(2), level);
        EXPECT_EQ(held.status, CS_SOURCE_EMPTY | CS_STREAM_END);
        EXPECT_EQ(held.output, plain.output);
        const Call short_ =
            CompressOnce(input, bound, CF_STOP_WHEN_FULL | qortest::ModeFlags(2), level);
        EXPECT_EQ(short_.status, CS_DESTINATION_FULL | CS_STREAM_END);
    }
}

// Each call's last 4 bytes become literals, so a split source gives another stream; it may get
// longer than the whole source's stream, but never longer than the whole source's bound.
TEST(CompressedSizeBound, SplitSourcesStayWithinTheWholeBound) {
    const std::vector<Input> inputs = Inputs();
    const std::vector<std::pair<std::string, qortest::Sizer>> splits = {
        {"1 byte", qortest::Fixed(1)},
        {"5 bytes", qortest::Fixed(5)},
        {"random 1..300", qortest::RandomSizes(1, 300, 3)},
        {"16384", qortest::Fixed(16384)}};
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
        const uint64_t bound = CompressedSizeBound(static_cast<uint32_t>(input.data.size()));
        for (const auto& [name, sizer] : splits) {
            SCOPED_TRACE(name);
            for (uint32_t level : {0u, 7u, 255u}) {
                SCOPED_TRACE(level);
                const qortest::Compressed run = qortest::CompressOne(
                    input.data, sizer, qortest::Fixed(16), qortest::ModeFlags(2), level);
                ASSERT_TRUE(run.ok);
                EXPECT_LE(run.output.size(), bound);
            }
        }
    }
}

// The bound of the largest count passes 32 bits; no step of it may wrap.
TEST(CompressedSizeBound, LargestCountDoesNotWrap) {
    EXPECT_EQ(CompressedSizeBound(UINT32_MAX), LongestStream(UINT32_MAX));
    EXPECT_GT(CompressedSizeBound(UINT32_MAX), uint64_t{UINT32_MAX});
}

}  // namespace
