// The position counter never wraps inside a stream: stored positions are rebased, and the bytes
// are those of a counter without bounds, wherever the counter starts.
#include <gtest/gtest.h>

#include <cstring>

#include "compression_history.h"
#include "test_data.h"
#include "test_decode.h"

namespace qortest {
namespace {

// A history whose first stream starts at `start` (the record is cleared first, so every table
// entry is an empty slot).
Compressed CompressFrom(uint32_t start, const std::vector<Bytes>& streams, const Sizer& sources,
                        uint32_t flags, uint32_t level, uint32_t* endPosition) {
    History h;
    std::memset(h.get(), 0, CompressionHistorySize());
    InitCompressionHistory(h.get());
    h.get()->position = start - 2048;
    Compressed run = CompressStreams(h.get(), streams, sources, Fixed(4000), flags, level);
    *endPosition = h.get()->position;
    return run;
}

TEST(CompressRebase, OutputDoesNotDependOnWhereTheCounterStarts) {
    const Bytes text = MixedText(70000, 61);
    // A run of 100000 bytes is one long match that spans the rebase point from some starts.
    Bytes withRun(text.begin(), text.begin() + 20000);
    withRun.insert(withRun.end(), 100000, 'z');
    withRun.insert(withRun.end(), text.begin(), text.end());
    const std::vector<Bytes> one = {withRun};
    const std::vector<Bytes> three = {MixedText(9000, 62), RandomBytes(3000, 63), text};
    const uint32_t starts[] = {qor::kRebaseAt - 3001, qor::kRebaseAt - 40000 + 5,
                               qor::kRebaseAt,        0x80000000u + 777,
                               0xFFFF0000u,           0xFFFFFFF0u};
    struct Setting {
        uint32_t level, mode;
    };
    for (const Setting s : {Setting{7, 2}, Setting{255, 2}, Setting{1, 1}, Setting{0, 0}}) {
        for (bool keep : {false, true}) {
            // Pieces keep the first call without CF_END_OF_INPUT, so no start clears the table.
            for (uint32_t piece : {5000u, 1500u}) {
                const std::vector<Bytes>& streams = keep ? three : one;
                const uint32_t flags = ModeFlags(s.mode) | (keep ? CF_KEEP_HISTORY : 0);
                uint32_t freshEnd = 0;
                const Compressed fresh =
                    CompressFrom(2048, streams, Fixed(piece), flags, s.level, &freshEnd);
                ASSERT_TRUE(fresh.ok);
                Bytes all;
                for (const Bytes& b : streams) all.insert(all.end(), b.begin(), b.end());
                ASSERT_EQ(DecodeStreams(fresh.output, keep, all.size()).data, all);
                for (uint32_t start : starts) {
                    SCOPED_TRACE("start " + std::to_string(start) + " level " +
                                 std::to_string(s.level) + " piece " + std::to_string(piece) +
                                 (keep ? " kept history" : ""));
                    uint32_t end = 0;
                    const Compressed moved =
                        CompressFrom(start, streams, Fixed(piece), flags, s.level, &end);
                    ASSERT_TRUE(moved.ok);
                    ASSERT_EQ(moved.output, fresh.output);
                    // The counter stays far from the wrap.
                    EXPECT_LT(end, qor::kRebaseAt + 200000);
                }
            }
        }
    }
}

}  // namespace
}  // namespace qortest
