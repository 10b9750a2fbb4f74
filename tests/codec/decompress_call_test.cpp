// DecompressBuffer: statuses, caller variables, refusals, kept history, stored data and corrupt
// streams.
#include <gtest/gtest.h>

#include <cstring>

#include "decompression_history.h"
#include "qor/codec.h"
#include "test_decode_support.h"

using namespace qor_test;

namespace {

// A caller's four variables over one source and one destination buffer.
struct Call {
    // Each side gets a heap block of exactly the given size, so a read or write past either end
    // leaves the block instead of landing in spare room.
    explicit Call(const Bytes& source, size_t destinationSize)
        : sourceCopy(HeapCopy(source.data(), source.size())),
          destinationBuffer(new uint8_t[destinationSize]),
          src(sourceCopy.get()),
          dst(destinationBuffer.get()),
          srcCount(static_cast<uint32_t>(source.size())),
          dstCount(static_cast<uint32_t>(destinationSize)) {}
    // Passes the addresses of the fields, so the call moves them in place and a second Run goes on
    // from there unless the test replaces a side first.
    CodecStatus Run(DecompressionHistory* record, uint32_t flags = 0) {
        return DecompressBuffer(&src, &dst, &srcCount, &dstCount, record, flags);
    }
    // Measured from sourceCopy, so it only means something while src still points into that block;
    // some tests point src elsewhere.
    size_t Taken() const { return static_cast<size_t>(src - sourceCopy.get()); }
    Bytes Written() const { return Bytes(destinationBuffer.get(), dst); }
    // Frees the old buffer, so Written must be read first. The source side is left alone, which
    // lets the same stream go on into the new room.
    void NewDestination(size_t size) {
        destinationBuffer.reset(new uint8_t[size]);
        dst = destinationBuffer.get();
        dstCount = static_cast<uint32_t>(size);
    }
    // The two owners must stay declared before src and dst: members are initialised in declaration
    // order, and the constructor takes the raw pointers from them.
    std::unique_ptr<uint8_t[]> sourceCopy;
    std::unique_ptr<uint8_t[]> destinationBuffer;
    const uint8_t* src;
    uint8_t* dst;
    uint32_t srcCount;
    uint32_t dstCount;
};

// Because 7 is odd, 256 consecutive values all differ, so a lost, doubled or shifted byte shows up
// in a comparison. A literal costs 9 bits and the end marker 9, so 200 literals take 1809 bits, or
// 227 bytes.
Bytes Literals(size_t n) {
    StreamBuilder builder;
    for (size_t i = 0; i < n; ++i) builder.Literal(static_cast<uint8_t>(i * 7 + 1));
    return builder.Finish();
}

Bytes Repeat(uint8_t byte, size_t n) { return Bytes(n, byte); }

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(DecompressCall, ReportsItsRecordSize) {
    EXPECT_EQ(DecompressionHistorySize(), sizeof(DecompressionHistory));
    // Pins the record layout for both pointer widths; a field added or resized fails here. Callers
    // reserve the number of bytes this function reports.
    EXPECT_EQ(DecompressionHistorySize(), sizeof(void*) == 8 ? 4184 : 4164);
}

// The streams written for short inputs decode back to them, in one call and through splits.
TEST(DecompressCall, KnownStreamsDecodeToTheirTexts) {
    Bytes counting;
    for (int i = 0; i < 130; ++i) counting.push_back(static_cast<uint8_t>(i));
    // A copy from 130 back with length 5 repeats the first five bytes, 0 to 4.
    for (int i = 0; i < 5; ++i) counting.push_back(static_cast<uint8_t>(i));
    // Bits are read from the top of each byte. 30 E0 00 is 0 01100001 (literal a), 11 0000000 (end
    // marker) and six padding bits. A length from 8 up is the code 1111 plus 4-bit groups, where a
    // group of 15 announces another. The 24-byte text is therefore one literal and a copy of 8 +
    // 15 + 0 = 23, which needs the closing zero group; 20 bytes need only 8 + 11 = 19.
    const struct {
        Bytes stream;
        Bytes text;
    } cases[] = {
        {{0xC0, 0x00}, {}},
        {{0x30, 0xE0, 0x00}, ToBytes("a")},
        {{0x30, 0x98, 0xB0, 0x00}, ToBytes("ab")},
        {{0x30, 0x98, 0x8C, 0x78, 0x3C, 0x31, 0xE0, 0x00}, ToBytes("abcabcabc")},
        {{0x30, 0xE0, 0x7E, 0xF0, 0x00}, Repeat('a', 20)},
        {{0x30, 0xE0, 0x7F, 0xC3, 0x00}, Repeat('a', 24)},
        {{0x30, 0xE0, 0x7F, 0xF8, 0xC3, 0x80}, Repeat('a', 39)},
    };
    for (const auto& c : cases) {
        // One record serves the whole decode and all the splits of a case: reaching the end marker
        // makes it ready for another stream.
        DecodeRecord record;
        Call call(c.stream, 1000);
        EXPECT_EQ(call.Run(record.get()), CS_SOURCE_EMPTY | CS_STREAM_END);
        EXPECT_EQ(call.Written(), c.text);
        EXPECT_EQ(call.srcCount, 0u);
        for (size_t piece : {1, 2, 3}) {
            // DecodeTokens stops for room below 16 bytes, so 16 is the smallest destination it can
            // write into directly, while 1 forces the output through staging.
            for (size_t destination : {1, 16}) {
                EXPECT_EQ(DecodeSegments({{c.stream}}, piece, destination, 0, record.get()), c.text)
                    << "piece " << piece << " destination " << destination;
            }
        }
    }
    // 130 literals, then a long match offset 130 length 5.
    StreamBuilder builder;
    for (int i = 0; i < 130; ++i) builder.Literal(static_cast<uint8_t>(i));
    // Offset 130 does not fit the 7 bits of the short form, so the match takes 2 + 11 bits and a
    // 4-bit length code. That makes 1170 + 17 + 9 = 1196 bits, padded to 150 bytes.
    builder.Match(130, 5);
    const Bytes stream = builder.Finish();
    ASSERT_EQ(stream.size(), 150u);
    // These 48 bits are the literals 128 and 129 (18), the match (17), the end marker (9) and 4
    // bits of padding.
    EXPECT_EQ(Bytes(stream.end() - 6, stream.end()), Bytes({0x40, 0x20, 0x61, 0x05, 0x98, 0x00}));
    DecodeRecord record;
    EXPECT_EQ(DecodeSegments({{stream}}, 1, 17, 0, record.get()), counting);
}

// When the last staged bytes fill a destination exactly, the next call reports the end.
TEST(DecompressCall, TwoHundredLiteralsIntoHundredByteDestinations) {
    DecodeRecord record;
    const Bytes stream = Literals(200);
    Call call(stream, 100);
    Bytes out;
    // All 227 source bytes are taken although only half the text fits; the record holds the rest,
    // so the later calls need no more input.
    EXPECT_EQ(call.Run(record.get()), CS_SOURCE_EMPTY | CS_DESTINATION_FULL);
    EXPECT_EQ(call.srcCount, 0u);
    EXPECT_EQ(call.dstCount, 0u);
    out = Concat(out, call.Written());
    call.NewDestination(100);
    EXPECT_EQ(call.Run(record.get()), CS_DESTINATION_FULL);
    EXPECT_EQ(call.dstCount, 0u);
    out = Concat(out, call.Written());
    call.NewDestination(100);
    // This call writes nothing, as the untouched count of 100 shows, so its destination is not
    // added to out.
    EXPECT_EQ(call.Run(record.get()), CS_SOURCE_EMPTY | CS_STREAM_END);
    EXPECT_EQ(call.dstCount, 100u);
    StreamBuilder expected;
    // Must use the same formula as Literals, which returns only the compressed bytes and not the
    // text.
    for (size_t i = 0; i < 200; ++i) expected.Literal(static_cast<uint8_t>(i * 7 + 1));
    EXPECT_EQ(out, expected.Output());
}

TEST(DecompressCall, ExactlyFilledDestinationEndsWithAllThreeBits) {
    StreamBuilder builder;
    builder.Text("xyz");
    // 3 literals plus 16381 copied bytes make exactly 16384. The end marker needs no room, so it
    // is still read in the same call.
    builder.Match(3, 16381);
    const Bytes stream = builder.Finish();
    DecodeRecord record;
    Call call(stream, 16384);
    EXPECT_EQ(call.Run(record.get()), CS_SOURCE_EMPTY | CS_DESTINATION_FULL | CS_STREAM_END);
    EXPECT_EQ(call.Written(), builder.Output());
}

// One call never passes an end marker; the source variables then point after its padding.
TEST(DecompressCall, StreamsBackToBackInOneSource) {
    DecodeRecord record;
    // The first stream is 9 + 9 + 9 = 27 bits, padded to 4 bytes; the second is 18 bits in the
    // last 3 bytes.
    Call call({0x00, 0x80, 0xB0, 0x00, 0x01, 0xE0, 0x00}, 100);
    EXPECT_EQ(call.Run(record.get()), CS_STREAM_END);
    EXPECT_EQ(call.Taken(), 4u);
    EXPECT_EQ(call.srcCount, 3u);
    EXPECT_EQ(call.Written(), Bytes({1, 2}));
    EXPECT_EQ(call.Run(record.get()), CS_SOURCE_EMPTY | CS_STREAM_END);
    // The destination was not replaced, so the second stream's byte lands behind the first
    // stream's two.
    EXPECT_EQ(call.Written(), Bytes({1, 2, 3}));
}

TEST(DecompressCall, EmptySourceOnAFreshRecordChangesNothing) {
    DecodeRecord record;
    // There is a real byte behind the zero count: the count alone must decide that there is no
    // input.
    uint8_t source[1] = {0x30};
    uint8_t destination[4];
    const uint8_t* src = source;
    uint8_t* dst = destination;
    uint32_t srcCount = 0, dstCount = 4;
    EXPECT_EQ(DecompressBuffer(&src, &dst, &srcCount, &dstCount, record.get(), 0), CS_SOURCE_EMPTY);
    EXPECT_EQ(src, source);
    EXPECT_EQ(dst, destination);
    EXPECT_EQ(srcCount, 0u);
    EXPECT_EQ(dstCount, 4u);
}

TEST(DecompressCall, EmptyStreamWithKeptHistoryStartsTheNextStreamStaged) {
    DecodeRecord record;
    Call call({0xC0, 0x00}, 10);
    EXPECT_EQ(call.Run(record.get(), CF_KEEP_HISTORY), CS_SOURCE_EMPTY | CS_STREAM_END);
    EXPECT_EQ(call.dstCount, 10u);
    EXPECT_EQ(record.get()->decodeMode, qor::DM_STAGED);
    // The empty stream gave no output, so the cursor stays at the start of the window and there is
    // no history to reach back into.
    EXPECT_EQ(record.get()->windowCursor, record.get()->window);
}

TEST(DecompressCall, RefusesBadFlagsAndUninitialisedRecords) {
    DecodeRecord record;
    const Bytes stream = {0x30, 0xE0, 0x00};
    // One unknown bit among the low 16 refuses the call, even next to a valid flag. The two high
    // bits passed further down are ignored.
    for (uint32_t flags : {1u, 8u, 0x10u, 0x8000u, 1u | CF_KEEP_HISTORY}) {
        Call call(stream, 10);
        EXPECT_EQ(call.Run(record.get(), flags), 0) << flags;
        EXPECT_EQ(call.Taken(), 0u);
        EXPECT_EQ(call.srcCount, 3u);
    }
    Call call(stream, 10);
    // The same record still decodes, so the refused calls did not disturb it.
    EXPECT_EQ(call.Run(record.get(), 0x10000u | 0x80000000u), CS_SOURCE_EMPTY | CS_STREAM_END);
    EXPECT_EQ(call.Written(), ToBytes("a"));

    // Never initialised: refused, and nothing is taken from the record's garbage.
    std::unique_ptr<uint8_t[]> garbage(new uint8_t[DecompressionHistorySize()]);
    // A fixed pattern keeps the test repeatable; newly allocated memory could still hold an
    // earlier record with its valid signature.
    std::memset(garbage.get(), 0xA5, DecompressionHistorySize());
    Call other(stream, 10);
    EXPECT_EQ(other.Run(reinterpret_cast<DecompressionHistory*>(garbage.get())), 0);
    EXPECT_EQ(other.Taken(), 0u);
    EXPECT_EQ(other.srcCount, 3u);
    EXPECT_EQ(other.dstCount, 10u);
}

TEST(DecompressCall, StoredDataIsCopiedAndBecomesHistory) {
    DecodeRecord record;
    const Bytes data = ToBytes("hello");
    {
        // Stored data needs equal counts on both sides, and 5 against 4 is refused whole rather
        // than copied in part. The record stays usable for the next call.
        Call unequal(data, 4);
        EXPECT_EQ(unequal.Run(record.get(), CF_STORED), 0);
        EXPECT_EQ(unequal.Taken(), 0u);
    }
    Call stored(data, 5);
    // Equal counts run out together, so both bits are set. Stored data has no end marker, hence no
    // CS_STREAM_END.
    EXPECT_EQ(stored.Run(record.get(), CF_STORED | CF_KEEP_HISTORY),
              CS_SOURCE_EMPTY | CS_DESTINATION_FULL);
    EXPECT_EQ(stored.Taken(), 5u);
    EXPECT_EQ(stored.srcCount, 0u);
    EXPECT_EQ(stored.dstCount, 0u);
    EXPECT_EQ(stored.Written(), data);

    // Seeding the builder with the stored bytes lets its first match reach them: offset 5 repeats
    // hello, then offset 2 with length 3 overlaps itself and gives lol.
    StreamBuilder next(data);
    next.Match(5, 5);
    next.Match(2, 3);
    EXPECT_EQ(DecodeSegments({{next.Finish()}}, 2, 3, CF_KEEP_HISTORY, record.get()),
              ToBytes("hellolol"));
}

// A stored block is only accepted between streams: not while bytes are carried, output is
// staged or a copy is cut.
TEST(DecompressCall, StoredDataIsRefusedInsideAStream) {
    StreamBuilder builder;
    builder.Text("abcdefgh");
    builder.Match(8, 300);
    const Bytes stream = builder.Finish();
    const Bytes data = ToBytes("xy");
    {
        DecodeRecord record;  // bytes carried
        // 24 bits hold the literals a and b and 6 bits of c; those 6 bits have to wait in the
        // record for the next source.
        Call call(Bytes(stream.begin(), stream.begin() + 3), 1000);
        EXPECT_EQ(call.Run(record.get()), CS_SOURCE_EMPTY);
        Call stored(data, 2);
        EXPECT_EQ(stored.Run(record.get(), CF_STORED), 0);
    }
    {
        DecodeRecord record;  // a copy cut at the destination end
        Call call(stream, 100);
        // 8 literals and 92 copied bytes fill the room, leaving 208 to copy. The end marker is
        // still unread, so the source is not reported.
        EXPECT_EQ(call.Run(record.get()), CS_DESTINATION_FULL);
        Call stored(data, 2);
        EXPECT_EQ(stored.Run(record.get(), CF_STORED), 0);
    }
    {
        DecodeRecord record;  // the end marker read, staged output still pending
        Call call(Literals(200), 100);
        EXPECT_EQ(call.Run(record.get()), CS_SOURCE_EMPTY | CS_DESTINATION_FULL);
        Call stored(data, 2);
        EXPECT_EQ(stored.Run(record.get(), CF_STORED), 0);
        call.NewDestination(100);
        EXPECT_EQ(call.Run(record.get()), CS_DESTINATION_FULL);
        EXPECT_EQ(stored.Run(record.get(), CF_STORED), 0);
        call.NewDestination(100);
        // Only this call reports the end. Until then the record counts as inside the stream, even
        // with all 200 bytes delivered by the call before.
        EXPECT_EQ(call.Run(record.get()), CS_SOURCE_EMPTY | CS_STREAM_END);
        Call between(data, 2);  // the refused calls above got the call's kept source
        EXPECT_EQ(between.Run(record.get(), CF_STORED), CS_SOURCE_EMPTY | CS_DESTINATION_FULL);
    }
}

// With CF_KEEP_HISTORY the next stream may reach 2047 bytes back, also when the first stream
// ended while its output was staged into a small destination.
TEST(DecompressCall, KeptHistoryReachesIntoThePreviousStream) {
    // The fixed seed makes each run build the same stream.
    std::mt19937 random(7);
    StreamBuilder first;
    const Bytes firstStream = RandomStream(random, 5000, first);
    StreamBuilder second(first.AllOutput());
    // 2047 is the largest offset that 11 bits can hold, and as the first token it reads only from
    // the previous stream.
    second.Match(2047, 30, true);
    second.Literal('!');
    second.Match(1500, 2);
    // 33 bytes of this stream precede the copy, so it starts 2014 bytes deep in the previous
    // stream. Being longer than its offset, it then runs on into its own output.
    second.Match(2047, 3000, true);
    const Bytes secondStream = second.Finish();
    for (size_t destination : {7, 100, 2066, 20000}) {
        DecodeRecord record;
        Call call(Concat(firstStream, secondStream), destination);
        for (const StreamBuilder* stream : {&first, &second}) {
            Bytes out;
            CodecStatus status;
            do {
                status = call.Run(record.get(), CF_KEEP_HISTORY);
                ASSERT_NE(status, 0);
                // The destination may be swapped only when it was reported or the stream ended;
                // otherwise its progress is in the record and a new buffer would be ignored.
                if (status & (CS_DESTINATION_FULL | CS_STREAM_END)) {
                    out = Concat(out, call.Written());
                    call.NewDestination(destination);
                }
            } while (!(status & CS_STREAM_END));
            if (stream == &first) {
                // The call must stop right after the padding of the first stream, leaving the
                // second one for the next round of the loop.
                EXPECT_EQ(call.Taken(), firstStream.size()) << destination;
            }
            EXPECT_EQ(out, stream->Output()) << destination;
        }
    }
}

// Between calls a side that was not reported keeps its real progress in the record; what the
// caller passes for it is ignored.
TEST(DecompressCall, KeptVariablesOverrideWhatTheCallerPasses) {
    DecodeRecord record;
    StreamBuilder builder;
    builder.Text("abcdef");
    const Bytes stream = builder.Finish();
    // These bytes cover a, b and 6 bits of c, so output has begun before the variables are
    // tampered with.
    Call call(Bytes(stream.begin(), stream.begin() + 3), 100);
    EXPECT_EQ(call.Run(record.get()), CS_SOURCE_EMPTY);
    EXPECT_EQ(call.dstCount, 100u);  // the destination was not reported
    uint8_t* const start = call.destinationBuffer.get();
    EXPECT_EQ(call.dst, start);
    call.dst = start + 50;  // against the protocol
    call.dstCount = 3;
    auto rest = HeapCopy(stream.data() + 3, stream.size() - 3);
    // The source was reported empty, so this side is read from the caller again and the new
    // pointer counts.
    call.src = rest.get();
    call.srcCount = static_cast<uint32_t>(stream.size() - 3);
    EXPECT_EQ(call.Run(record.get()), CS_SOURCE_EMPTY | CS_STREAM_END);
    EXPECT_EQ(call.dst, start + 6);
    // 100 - 6 = 94: the count continues from the first call's room, not from the 3 set above.
    EXPECT_EQ(call.dstCount, 94u);
    EXPECT_EQ(Bytes(start, start + 6), ToBytes("abcdef"));
}

TEST(DecompressCall, ZeroDestinationWhileDecodingDirectly) {
    DecodeRecord record;
    const Bytes stream = Literals(10);
    Call call(stream, 0);
    EXPECT_EQ(call.Run(record.get()), CS_DESTINATION_FULL);
    // The count stays whole whatever the record has already read, so the caller must leave this
    // source in place for the next call.
    EXPECT_EQ(call.srcCount, static_cast<uint32_t>(stream.size()));  // source not reported
    call.NewDestination(10);
    EXPECT_EQ(call.Run(record.get()), CS_SOURCE_EMPTY | CS_DESTINATION_FULL | CS_STREAM_END);
}

// Callers may pass null buffers with counts of 0.
TEST(DecompressCall, NullBuffersWithCountsOfZero) {
    StreamBuilder builder;
    builder.Text("null");
    builder.Match(4, 40);
    const Bytes stream = builder.Finish();
    DecodeRecord record;
    auto source = HeapCopy(stream.data(), stream.size());
    const uint8_t* src = source.get();
    uint8_t* dst = nullptr;
    uint32_t srcCount = static_cast<uint32_t>(stream.size()), dstCount = 0;
    // With no room there is nothing to write through the null pointer, so the call only asks for a
    // destination.
    EXPECT_EQ(DecompressBuffer(&src, &dst, &srcCount, &dstCount, record.get(), CF_KEEP_HISTORY),
              CS_DESTINATION_FULL);
    uint8_t out[100];
    dst = out;
    dstCount = 100;
    EXPECT_EQ(DecompressBuffer(&src, &dst, &srcCount, &dstCount, record.get(), CF_KEEP_HISTORY),
              CS_SOURCE_EMPTY | CS_STREAM_END);
    EXPECT_EQ(Bytes(out, dst), builder.Output());
    src = nullptr;
    srcCount = 0;
    dst = nullptr;
    dstCount = 0;
    EXPECT_EQ(DecompressBuffer(&src, &dst, &srcCount, &dstCount, record.get(), CF_KEEP_HISTORY),
              CS_DESTINATION_FULL);  // staged behind the kept history, no room
    // Zero equals zero, so an empty stored block is accepted and both sides are reported at once
    // (3 is the two bits together).
    EXPECT_EQ(DecompressBuffer(&src, &dst, &srcCount, &dstCount, record.get(), CF_STORED), 3);
    DecodeRecord fresh;
    // A fresh record has no staged history and asks for source first, unlike the record above,
    // which asked for room.
    EXPECT_EQ(DecompressBuffer(&src, &dst, &srcCount, &dstCount, fresh.get(), 0), CS_SOURCE_EMPTY);
}

TEST(DecompressCall, StreamWithoutEndMarkerKeepsAskingForSource) {
    DecodeRecord record;
    StreamBuilder builder;
    builder.Text("abcdefghij");
    Bytes stream = builder.Finish();
    // Ten literals are 90 bits, so the 11 bytes kept end 7 bits into j and the decoder waits with
    // an incomplete token.
    stream.erase(stream.end() - 2, stream.end());  // cut the end marker
    Call call(stream, 100);
    EXPECT_EQ(call.Run(record.get()), CS_SOURCE_EMPTY);
    // Running dry is not an error: repeated calls without input give the same answer and neither
    // fail nor end the stream.
    for (int i = 0; i < 3; ++i) {
        call.srcCount = 0;
        EXPECT_EQ(call.Run(record.get()), CS_SOURCE_EMPTY);
    }
}

// The source ends right after the byte holding the next unread bit while a long match fills
// the destination: that byte is carried and the source reported taken.
TEST(DecompressCall, SourceEndingAtTheNextUnreadByteWhileTheDestinationFills) {
    StreamBuilder builder;
    builder.Text("abcdefgh");
    builder.Match(8, 300);
    const size_t nextBit = builder.BitCount();
    builder.Text("tail");
    const Bytes stream = builder.Finish();
    // The text takes 72 bits and the match 9 + 4 + 20 groups of 4 = 93, so the next unread bit is
    // 165. It lies in byte 20, and the piece is 21 bytes.
    const size_t pieceSize = nextBit / 8 + 1;
    DecodeRecord record;
    Call call(Bytes(stream.begin(), stream.begin() + pieceSize), 100);
    EXPECT_EQ(call.Run(record.get()), CS_SOURCE_EMPTY | CS_DESTINATION_FULL);
    EXPECT_EQ(call.srcCount, 0u);
    Bytes out = call.Written();
    EXPECT_EQ(out.size(), 100u);
    const Bytes expected = builder.Output();
    // The rest starts behind the carried byte. If its last three bits were lost, the 208 remaining
    // copied bytes would still be right but the tail text would not.
    EXPECT_EQ(DecodeSegments({{Bytes(stream.begin() + pieceSize, stream.end())}}, 1000, 1000, 0,
                             record.get()),
              Bytes(expected.begin() + 100, expected.end()));
}

// Corrupt streams: the call answers 0, and so does every later call until the record is
// initialised again.
TEST(DecompressCall, CorruptStreamsAreRefused) {
    const struct {
        const char* what;
        Bytes history;  // stored data before the stream
        // Tokens are written raw because these matches have no valid output; the lambdas capture
        // nothing, so they convert to plain function pointers.
        void (*build)(BitWriter&);
    } cases[] = {
        {"match at the first byte", {}, [](BitWriter& w) { w.Match(1, 2); }},
        {"match before the first byte",
         {},
         [](BitWriter& w) {
             w.Literal('a');
             w.Literal('b');
             w.Match(3, 4);
         }},
        {"long match before the first byte",
         {},
         [](BitWriter& w) {
             for (int i = 0; i < 20; ++i) w.Literal('a');
             // 20 bytes exist, so offset 21 misses the start by just one.
             w.Match(21, 40);
         }},
        {"long-form offset 0",
         {},
         [](BitWriter& w) {
             w.Literal('a');
             // 13 bits of 10 and eleven zeros: the long form with offset 0. In the short form,
             // offset 0 is the end marker, so only the long form can carry it as a bad token.
             w.Put(0x1000, 13);
             w.Put(0, 2);
         }},
        {"long-form offset 0, long length",
         {},
         [](BitWriter& w) {
             w.Literal('a');
             w.Put(0x1000, 13);
             w.Length(100);
         }},
        {"match before the retained history", ToBytes("xyz"), [](BitWriter& w) { w.Match(4, 2); }},
        {"match far before the retained history", ToBytes("xyz"),
         [](BitWriter& w) { w.Match(2000, 200, true); }},
    };
    for (const auto& c : cases) {
        BitWriter writer;
        c.build(writer);
        // Valid tokens after the bad one leave plenty of input, so the decoder cannot stop merely
        // for lack of source.
        for (int i = 0; i < 40; ++i) writer.Literal('z');
        writer.End();
        for (size_t piece : {1, 3, 1000}) {
            for (size_t destination : {1, 17, 5000}) {
                // Each combination needs its own record, since corruption makes one refuse
                // everything until Init.
                DecodeRecord record;
                if (!c.history.empty()) {
                    Call stored(c.history, c.history.size());
                    ASSERT_EQ(stored.Run(record.get(), CF_STORED), 3);
                }
                Call call(Bytes(), destination);
                size_t position = 0;
                std::unique_ptr<uint8_t[]> piece_copy;
                CodecStatus status;
                int calls = 0;
                do {
                    // A new piece is loaded only once the old one is reported taken: assigning
                    // piece_copy frees the block that src may still point into.
                    if (call.srcCount == 0 && position < writer.bytes().size()) {
                        const size_t n = std::min(piece, writer.bytes().size() - position);
                        piece_copy = HeapCopy(writer.bytes().data() + position, n);
                        position += n;
                        call.src = piece_copy.get();
                        call.srcCount = static_cast<uint32_t>(n);
                    }
                    status = call.Run(record.get());
                    if (status & CS_DESTINATION_FULL) call.NewDestination(destination);
                    // Bounds the loop, so a decoder that makes no progress fails the test instead
                    // of hanging it.
                    ASSERT_LT(++calls, 10000) << c.what;
                } while (status != 0 && !(status & CS_STREAM_END));
                EXPECT_EQ(status, 0)
                    << c.what << ", piece " << piece << ", destination " << destination;
                // Other refusals answer 0 too, so the stop reason is checked to prove that the bad
                // token caused this one.
                EXPECT_EQ(record.get()->decoder.stopReason, qor::DS_CORRUPT);
                // Dead until initialised again, even for a valid stream.
                Call valid({0x30, 0xE0, 0x00}, 10);
                EXPECT_EQ(valid.Run(record.get()), 0);
                Call stored(ToBytes("abc"), 3);
                EXPECT_EQ(stored.Run(record.get(), CF_STORED), 0);
                record.Init();
                // The refused call left this source and destination as they were, so the same
                // variables work once the record is initialised.
                EXPECT_EQ(valid.Run(record.get()), CS_SOURCE_EMPTY | CS_STREAM_END);
                EXPECT_EQ(valid.Written(), ToBytes("a"));
            }
        }
    }
}

}  // namespace
