// The token decoder and the match copy on their own: stops, resumes and corrupt tokens.
#include <gtest/gtest.h>

#include "decompression_history.h"
#include "test_decode_support.h"
#include "token_decoder.h"

using namespace qor;
using namespace qor_test;

namespace {

DecoderState Fresh() {
    DecoderState state{};
    state.signature = kDecompressionSignature;
    state.stopReason = DS_IDLE;
    return state;
}

// One DecodeTokens call over exact-size heap copies of the source range and a destination of
// the given room that has `before` bytes of earlier output in front of it.
struct DecodeRun {
    DecodeRun(const Bytes& source, size_t room, const Bytes& before = {})
        : src(HeapCopy(source.data(), source.size())),
          dst(new uint8_t[before.size() + room]),
          sourceSize(source.size()),
          history(before.size()),
          destinationSize(before.size() + room) {
        std::copy(before.begin(), before.end(), dst.get());
        srcCur = src.get();
        dstCur = dst.get() + before.size();
    }
    uint8_t Decode(DecoderState& state) {
        return DecodeTokens(&srcCur, src.get() + sourceSize, &dstCur, dst.get() + destinationSize,
                            dst.get(), &state);
    }
    // Decodes on through tail mode, as the decompress call does, up to the end marker.
    uint8_t DecodeToEnd(DecoderState& state) {
        uint8_t reason;
        do {
            reason = Decode(state);
        } while (reason == DS_SOURCE_LOW || reason == DS_IN_LENGTH);
        return reason;
    }
    Bytes Written() const { return Bytes(dst.get() + history, dstCur); }
    size_t Taken() const { return static_cast<size_t>(srcCur - src.get()); }
    std::unique_ptr<uint8_t[]> src;
    std::unique_ptr<uint8_t[]> dst;
    size_t sourceSize, history, destinationSize;
    const uint8_t* srcCur;
    uint8_t* dstCur;
};

TEST(TokenDecoder, EndMarkerLeavesTheCursorAtTheNextByte) {
    DecoderState state = Fresh();
    DecodeRun run({0x30, 0x98, 0xB0, 0x00}, 100);
    EXPECT_EQ(run.Decode(state), DS_END);
    EXPECT_EQ(run.Written(), ToBytes("ab"));
    EXPECT_EQ(run.Taken(), 4u);
    EXPECT_EQ(state.bitOffset, 0);
}

TEST(TokenDecoder, FourByteSourceOfLiteralsStopsInsideItsLastThreeBytes) {
    StreamBuilder builder;
    builder.Text("abcdefgh");
    Bytes four = builder.Finish();
    four.resize(4);  // literals a, b, c and 5 bits of d
    DecoderState state = Fresh();
    DecodeRun run(four, 100);
    EXPECT_EQ(run.Decode(state), DS_SOURCE_LOW);
    EXPECT_EQ(run.Written(), ToBytes("abc"));
    EXPECT_EQ(run.Taken(), 3u);  // bit 27 is in byte 3
    EXPECT_EQ(state.bitOffset, 3);
}

// A source cut inside a long length code stops there with its progress, and the rest of the
// stream from the stop position gives the same copy as one uninterrupted decode.
TEST(TokenDecoder, SourceEndingInsideALengthCode) {
    StreamBuilder builder;
    builder.Literal('x');
    builder.Match(1, 2);    // bits 9..19
    builder.Match(1, 100);  // header 20..28, code 1111 at 29, groups at 33, 37, ... 57
    builder.Text("z");
    const Bytes stream = builder.Finish();
    const struct {
        size_t bytes;    // source given
        size_t stopBit;  // position of the stop
        uint32_t count;  // matchCount at the stop
    } cases[] = {
        {6, 29, 0},           // the refetch for the 4-bit code finds 3 bytes
        {7, 53, 8 + 15 * 5},  // the refetch for the sixth group finds 1 byte
    };
    for (const auto& c : cases) {
        DecoderState state = Fresh();
        DecodeRun first(Bytes(stream.begin(), stream.begin() + c.bytes), 200);
        EXPECT_EQ(first.Decode(state), DS_IN_LENGTH) << c.bytes;
        EXPECT_EQ(first.Taken() * 8 + state.bitOffset, c.stopBit) << c.bytes;
        EXPECT_EQ(state.matchCount, c.count) << c.bytes;
        EXPECT_EQ(state.matchOffset, 1);
        EXPECT_EQ(first.Written(), ToBytes("xxx"));
        // As the decompress call does: tail mode goes on until it needs input.
        while (!(first.Decode(state) & DS_NEED_INPUT)) {
        }

        DecodeRun second(Bytes(stream.begin() + first.Taken(), stream.end()), 200, first.Written());
        EXPECT_EQ(second.DecodeToEnd(state), DS_END);
        Bytes all = first.Written();
        const Bytes more = second.Written();
        all.insert(all.end(), more.begin(), more.end());
        EXPECT_EQ(all, builder.Output());
    }
}

TEST(TokenDecoder, LongMatchIsCutExactlyAtTheDestinationEnd) {
    StreamBuilder builder;
    builder.Literal('q');
    builder.Match(1, 50);
    builder.Literal('r');
    const Bytes stream = builder.Finish();
    DecoderState state = Fresh();
    DecodeRun run(stream, 20);
    EXPECT_EQ(run.Decode(state), DS_COPY_CUT);
    EXPECT_EQ(run.Written(), Bytes(20, 'q'));
    EXPECT_EQ(state.matchCount, 31u);
    EXPECT_EQ(state.matchOffset, 1);
    // The rest of the copy continues the same run behind the first part.
    DecodeRun second(Bytes(stream.begin() + run.Taken(), stream.end()), 100, run.Written());
    EXPECT_EQ(second.DecodeToEnd(state), DS_END);
    Bytes expected(31, 'q');
    expected.push_back('r');
    EXPECT_EQ(second.Written(), expected);
}

TEST(TokenDecoder, RoomChecks) {
    StreamBuilder builder;
    builder.Text("abc");
    const Bytes stream = builder.Finish();
    DecoderState state = Fresh();
    DecodeRun run(stream, 15);
    EXPECT_EQ(run.Decode(state), DS_DEST_LOW);
    EXPECT_EQ(run.Written(), Bytes());
    EXPECT_EQ(run.Taken(), 0u);

    for (size_t size : {0, 5}) {  // the end marker needs no room, in main and in tail mode
        DecoderState end = Fresh();
        DecodeRun empty(size ? Bytes{0xC0, 0x00, 0x00, 0x00, 0x00} : Bytes{0xC0, 0x00}, 0);
        EXPECT_EQ(empty.Decode(end), DS_END);
        EXPECT_EQ(empty.Taken(), 2u);
    }
}

// With a full history behind the destination the fast loop runs; without one the decoder reads
// word by word. Both stop for room at the same token, also after a run of zero literals (whose
// 64-bit loads are all 0) as long as the run ends before the last 16 bytes of room.
TEST(TokenDecoder, FastLoopStopsForRoomWhereTheWordByWordReadingStops) {
    const Bytes history(kRetainedHistory, 'h');
    for (size_t before = 0; before < 16; ++before) {
        for (size_t zeros = 7; zeros < 30; ++zeros) {
            StreamBuilder builder;
            for (size_t i = 0; i < before; ++i) builder.Literal(static_cast<uint8_t>('a' + i));
            for (size_t i = 0; i < zeros; ++i) builder.Literal(0);
            for (size_t i = 0; i < 200; ++i) builder.Literal(static_cast<uint8_t>('A' + i % 26));
            const Bytes stream = builder.Finish();
            for (size_t room = before + zeros + 16; room < before + zeros + 40; ++room) {
                DecoderState fastState = Fresh(), wordState = Fresh();
                DecodeRun fast(stream, room, history), words(stream, room);
                EXPECT_EQ(fast.Decode(fastState), DS_DEST_LOW);
                EXPECT_EQ(words.Decode(wordState), DS_DEST_LOW);
                EXPECT_EQ(fast.Taken() * 8 + fastState.bitOffset,
                          words.Taken() * 8 + wordState.bitOffset)
                    << before << " " << zeros << " " << room;
                EXPECT_EQ(fast.Written(), words.Written()) << before << " " << zeros << " " << room;
            }
        }
    }
}

// Matches at every short offset, of every length up to three groups after the code 1111, in
// both forms, each after 0 to 3 literals so that they fall at many places of the fast loop's
// peeks: a match no longer than its offset takes one unit copy there, a longer one the careful
// copy, and a code 1111 reads its groups from the peek.
TEST(TokenDecoder, FastLoopGivesEveryShortOffsetAndLength) {
    Bytes history(kRetainedHistory);
    for (size_t i = 0; i < history.size(); ++i) history[i] = static_cast<uint8_t>(i * 7 % 251);
    StreamBuilder builder(history);
    uint32_t lead = 0;
    for (const uint32_t offset : {1, 2, 3, 4, 5, 6, 7, 8, 9, 127, 128, 2047}) {
        for (uint32_t length = 2; length <= 60; ++length) {
            for (uint32_t i = 0; i < lead; ++i) builder.Literal(static_cast<uint8_t>('a' + i));
            builder.Match(offset, length, offset < 128 && length % 5 == 0);
            lead = (lead + 1) % 4;
        }
    }
    const Bytes stream = builder.Finish();
    DecoderState state = Fresh();
    DecodeRun run(stream, builder.Output().size() + 100, history);
    EXPECT_EQ(run.DecodeToEnd(state), DS_END);
    EXPECT_EQ(run.Written(), builder.Output());
}

TEST(TokenDecoder, TailMode) {
    // One byte left with nothing consumed: 8 bits cannot hold a token.
    DecoderState state = Fresh();
    state.stopReason = DS_SOURCE_LOW;
    DecodeRun one({0x30}, 100);
    EXPECT_EQ(one.Decode(state), DS_SOURCE_LOW | DS_NEED_INPUT);
    EXPECT_EQ(one.Taken(), 0u);
    EXPECT_EQ(state.bitOffset, 0);

    // Two bytes whose last 9 unread bits are the end marker.
    DecoderState end = Fresh();
    end.bitOffset = 7;
    DecodeRun two({0x01, 0x80}, 100);
    EXPECT_EQ(two.Decode(end), DS_END);
    EXPECT_EQ(two.Taken(), 2u);
    EXPECT_EQ(end.bitOffset, 0);

    // One token per call: a literal, then a stop.
    DecoderState literal = Fresh();
    DecodeRun three({0x30, 0x98, 0xB0}, 100);
    EXPECT_EQ(three.Decode(literal), DS_SOURCE_LOW);
    EXPECT_EQ(three.Written(), ToBytes("a"));
    EXPECT_EQ(three.Decode(literal), DS_SOURCE_LOW);
    EXPECT_EQ(three.Written(), ToBytes("ab"));
    EXPECT_EQ(three.Decode(literal), DS_SOURCE_LOW | DS_NEED_INPUT);  // 6 bits left
}

TEST(TokenDecoder, CorruptTokens) {
    const struct {
        const char* what;
        size_t history;
        uint32_t offset;
        uint32_t length;
        bool longForm;
    } cases[] = {
        {"short match before the start", 3, 4, 2, false},
        {"short long-coded match before the start", 3, 4, 9, false},
        {"long match before the start", 300, 301, 4, true},
        {"long-form offset 0", 10, 0, 3, true},
        {"long-form offset 0 with a long length", 10, 0, 40, true},
    };
    for (const auto& c : cases) {
        BitWriter writer;
        writer.Match(c.offset, c.length, c.longForm);
        writer.End();
        Bytes padded = writer.bytes();
        padded.resize(padded.size() + 4);
        for (size_t room : {16, 100}) {
            DecoderState state = Fresh();
            DecodeRun run(padded, room, Bytes(c.history, 'h'));
            EXPECT_EQ(run.Decode(state), DS_CORRUPT) << c.what;
            EXPECT_EQ(run.Written(), Bytes()) << c.what;
        }
        // One byte short of the reach.
        if (c.offset > 1) {
            DecoderState state = Fresh();
            DecodeRun run(padded, 100, Bytes(c.offset - 1, 'h'));
            EXPECT_EQ(run.Decode(state), DS_CORRUPT) << c.what;
        }
    }
    BitWriter reach;
    reach.Match(300, 40, true);
    reach.End();
    DecoderState state = Fresh();
    DecodeRun run(reach.bytes(), 100, Bytes(300, 'h'));
    EXPECT_EQ(run.DecodeToEnd(state), DS_END);
    EXPECT_EQ(run.Written(), Bytes(40, 'h'));

    // A length that no longer fits 32 bits.
    DecoderState huge = Fresh();
    huge.stopReason = DS_IN_LENGTH;
    huge.matchCount = 0xFFFFFFF0u;
    huge.matchOffset = 1;
    DecodeRun groups({0xFF, 0xFF, 0xFF, 0xFF, 0x00}, 100, Bytes(1, 'h'));
    EXPECT_EQ(groups.Decode(huge), DS_CORRUPT);
}

TEST(CopyMatch, GivesTheByteByByteResult) {
    for (uint16_t offset = 1; offset <= 20; ++offset) {
        for (uint32_t count = 0; count <= 70; ++count) {
            Bytes expected(offset);
            for (uint16_t i = 0; i < offset; ++i) expected[i] = static_cast<uint8_t>(i * 37 + 5);
            for (uint32_t i = 0; i < count; ++i)
                expected.push_back(expected[expected.size() - offset]);
            // Exact heap buffer: nothing may be written past the copy.
            std::unique_ptr<uint8_t[]> buffer(new uint8_t[offset + count]);
            std::copy(expected.begin(), expected.begin() + offset, buffer.get());
            EXPECT_EQ(CopyMatch(buffer.get() + offset, offset, count),
                      buffer.get() + offset + count);
            EXPECT_EQ(Bytes(buffer.get(), buffer.get() + offset + count), expected)
                << "offset " << offset << " count " << count;
        }
    }
    uint8_t ab[9] = {'a', 'b'};
    CopyMatch(ab + 2, 2, 7);
    EXPECT_EQ(Bytes(ab, ab + 9), ToBytes("ababababa"));
    uint8_t x[6] = {'x'};
    CopyMatch(x + 1, 1, 5);
    EXPECT_EQ(Bytes(x, x + 6), ToBytes("xxxxxx"));
}

}  // namespace
