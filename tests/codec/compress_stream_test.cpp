// The streaming call: destination and source splits, streams with kept history, closing at a
// full destination, small kept destinations, refusals and the kept caller variables.
#include <gtest/gtest.h>

#include <cstring>

#include "compression_history.h"
#include "test_data.h"
#include "test_decode.h"
#include "test_token_writer.h"

namespace qortest {
namespace {

struct Setting {
    uint32_t level;
    uint32_t mode;
};
const Setting kSettings[] = {{7, 2}, {0, 0}, {1, 1}, {255, 3}, {3, 2}};

using Inputs = std::vector<std::pair<std::string, Bytes>>;

Inputs SmallAndGeneratedInputs() {
    Inputs inputs = {
        {"empty", {}},
        {"one byte", Text("x")},
        {"five bytes", Text("abcab")},
        {"mixed 3000", MixedText(3000, 1)},
        {"mixed 70000", MixedText(70000, 2)},
        {"random 5000", RandomBytes(5000, 3)},
        {"long run", Bytes(9000, 'z')},
    };
    for (auto& input : qor_inputs::StandardInputs())
        if (input.data.size() == 2047 || input.data.size() == 20480 || input.data.size() == 70000)
            inputs.emplace_back(input.name, std::move(input.data));
    return inputs;
}

// However the destination is split, the bytes are those of one large destination.
void ExpectDestinationSplitsChangeNothing(const Inputs& inputs) {
    const Sizer destinations[] = {Fixed(16), Fixed(17), Fixed(23), Cycle({16, 19, 20480, 18}),
                                  RandomSizes(16, 40, 5)};
    const char* destinationNames[] = {"16", "17", "23", "cycle", "random 16..40"};
    const Sizer sources[] = {Whole(), Fixed(16384), RandomSizes(0, 3000, 7)};
    size_t round = 0;
    for (const auto& [name, input] : inputs) {
        for (size_t si = 0; si < 3; ++si) {
            // Large files take one setting each per source split; small inputs take all.
            for (size_t k = 0; k < std::size(kSettings); ++k) {
                if (input.size() > 100000 && k != (round + si) % std::size(kSettings)) continue;
                const Setting s = kSettings[k];
                const uint32_t flags = ModeFlags(s.mode) | (si == 1 ? CF_KEEP_HISTORY : 0);
                const Compressed whole =
                    CompressOne(input, sources[si], Fixed(static_cast<uint32_t>(input.size() + 64)),
                                flags, s.level);
                ASSERT_TRUE(whole.ok);
                const Decoded back = DecodeStreams(whole.output, false, input.size());
                ASSERT_TRUE(back.ok) << name;
                ASSERT_EQ(back.data, input) << name << " level " << s.level << " mode " << s.mode;
                for (size_t di = 0; di < std::size(destinations); ++di) {
                    if (input.size() > 100000 && di != (round + k) % std::size(destinations))
                        continue;
                    SCOPED_TRACE(name + " sources " + std::to_string(si) + " destinations " +
                                 destinationNames[di] + " level " + std::to_string(s.level) +
                                 " mode " + std::to_string(s.mode));
                    const Compressed split =
                        CompressOne(input, sources[si], destinations[di], flags, s.level);
                    ASSERT_TRUE(split.ok);
                    ASSERT_EQ(split.output, whole.output);
                }
            }
        }
        ++round;
    }
}

TEST(CompressStream, DestinationSplitDoesNotChangeTheOutput) {
    ExpectDestinationSplitsChangeNothing(SmallAndGeneratedInputs());
}

TEST(CompressStream, DestinationSplitDoesNotChangeTheOutputOnTheCorpus) {
    QOR_SKIP_WITHOUT_CORPUS();
    Inputs inputs;
    for (auto& file : qor_inputs::CorpusFiles())
        inputs.emplace_back(file.name, std::move(file.data));
    ExpectDestinationSplitsChangeNothing(inputs);
}

// Every source split decodes to the input, including empty and tiny pieces and pieces around the
// copy buffer's sizes; matches reach back into earlier calls.
TEST(CompressStream, SourceSplitsDecodeToTheInput) {
    const Bytes input = MixedText(60000, 11);
    const Sizer splits[] = {Fixed(1),
                            Fixed(3),
                            Fixed(5),
                            Fixed(2046),
                            Fixed(2047),
                            Fixed(2048),
                            Fixed(2051),
                            Fixed(4098),
                            Fixed(4099),
                            Cycle({0, 7, 0, 4000, 1, 2}),
                            RandomSizes(0, 6000, 13),
                            Cycle({3000, 100, 1500, 9000}),
                            Cycle({5000, 1, 3000})};
    for (size_t i = 0; i < std::size(splits); ++i) {
        for (const Setting s : kSettings) {
            SCOPED_TRACE("split " + std::to_string(i) + " level " + std::to_string(s.level) +
                         " mode " + std::to_string(s.mode));
            const Compressed run =
                CompressOne(input, splits[i], RandomSizes(16, 3000, i), ModeFlags(s.mode), s.level);
            ASSERT_TRUE(run.ok);
            const Decoded back = DecodeStreams(run.output, false, input.size());
            ASSERT_TRUE(back.ok);
            ASSERT_EQ(back.streams, 1u);
            ASSERT_EQ(back.data, input);
        }
    }
    // The whole window reaches back into earlier calls, whether they were searched in place or
    // in the copy buffer: the last call repeats 101 bytes from 2047, 2046 or 700 bytes back.
    const Bytes x = UniquePairs(6000);
    const std::vector<uint32_t> before[] = {
        {3000}, {3000, 1500}, {3000, 1500, 1000}, {1000, 1000, 1000}, {2047}, {2500, 1}};
    for (const auto& calls : before) {
        for (uint32_t distance : {2047u, 2046u, 700u}) {
            uint32_t total = 0;
            for (uint32_t n : calls) total += n;
            Bytes in(x.begin(), x.begin() + total);
            for (size_t i = 0; i < 101; ++i) in.push_back(in[in.size() - distance]);
            std::vector<uint32_t> pieces = calls;
            pieces.push_back(101);
            std::vector<Token> tokens;
            for (uint32_t i = 0; i < total; ++i) tokens.push_back(Lit(x[i]));
            tokens.push_back(Match(distance, 101));
            SCOPED_TRACE("distance " + std::to_string(distance) + " after " +
                         std::to_string(calls.size()) + " calls of " + std::to_string(total));
            EXPECT_EQ(CompressOne(in, Cycle(pieces), Fixed(20480), ModeFlags(2), 7).output,
                      EncodeTokens(tokens));
        }
    }
    // A block given twice in two calls: the second call is one long match into the first.
    const Bytes block = RandomBytes(1000, 17);
    Bytes twice = block;
    twice.insert(twice.end(), block.begin(), block.end());
    const Compressed run = CompressOne(twice, Fixed(1000), Fixed(4096), ModeFlags(2), 7);
    EXPECT_LT(run.output.size(), 1000u * 9 / 8 + 40);
    EXPECT_EQ(DecodeStreams(run.output, false, twice.size()).data, twice);
}

// Several streams in one output: with CF_KEEP_HISTORY a stream refers back into the previous
// one; without it, it never does, and the position counter jumps by 2048.
TEST(CompressStream, StreamsWithAndWithoutKeptHistory) {
    const Bytes x = RandomBytes(1500, 20), a = MixedText(5000, 21), b = MixedText(700, 22);
    const std::vector<Bytes> streams = {x, x, b, {}, a, Bytes(3, 'q')};
    Bytes all;
    for (const Bytes& s : streams) all.insert(all.end(), s.begin(), s.end());
    for (bool keep : {true, false}) {
        for (uint32_t piece : {0u, 1234u, 2u}) {
            const Sizer sources = piece ? Fixed(piece) : Whole();
            SCOPED_TRACE(keep ? "kept history" : "no kept history");
            History h;
            const uint32_t flags = ModeFlags(2) | (keep ? CF_KEEP_HISTORY : 0);
            const Compressed run =
                CompressStreams(h.get(), streams, sources, Fixed(20480), flags, 7);
            ASSERT_TRUE(run.ok);
            ASSERT_EQ(run.streamEnds.size(), streams.size());
            const Decoded back = DecodeStreams(run.output, keep, all.size());
            ASSERT_TRUE(back.ok);
            EXPECT_EQ(back.streams, streams.size());
            ASSERT_EQ(back.data, all);
            // The repeated stream costs a few bytes only when it may refer back (pieces of two
            // bytes are never searched).
            const size_t second = run.streamEnds[1] - run.streamEnds[0];
            if (keep && piece != 2) {
                EXPECT_LT(second, 100u);
            } else {
                EXPECT_GT(second, 1500u);
            }
            // Each stream on its own decodes without the earlier ones only without kept history.
            if (!keep) {
                const Bytes last(run.output.begin() + run.streamEnds[3],
                                 run.output.begin() + run.streamEnds[4]);
                EXPECT_EQ(DecodeStreams(last, false, a.size()).data, a);
            }
        }
    }
    // Without kept history a new stream starts 2048 positions above the last one.
    History h;
    CompressStreams(h.get(), {a}, Whole(), Fixed(20480), 0, 7);
    const uint32_t before = h.get()->position;
    CompressStreams(h.get(), {b}, Fixed(100000), Fixed(20480), 0, 7);
    EXPECT_EQ(h.get()->pieceStartPosition, before + 2048);
    EXPECT_EQ(h.get()->position, before + 2048 + b.size());
}

// A call at a higher level walks the chains through the last positions of the call before, also
// when that one ran at level 0: level 0 must keep the links of the last 2048 positions before
// wherever it stops, at the end of its source or at a full destination. The input is filler
// without repeated pairs, a copy, a decoy with the copy's first pair 150 bytes after it, and
// the copy again 2000 bytes after the first, which the second call finds only through the
// decoy's link. Before that, levels 0 and 7 give the same tokens, so both sequences of calls
// must give the same bytes. The decoy lies in a stretch of the first call's search that ends
// 1828 positions before the end of its source in the first case, and far from it in the second.
TEST(CompressStream, LevelZeroKeepsTheLinksOfItsLastPositions) {
    const Bytes copy = {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7};
    Bytes input = UniquePairs(20000);
    // Bytes that start no pair of the filler keep each piece from matching its surroundings.
    auto put = [&](size_t at, uint8_t before, const Bytes& bytes, uint8_t after) {
        input[at - 1] = before;
        std::copy(bytes.begin(), bytes.end(), input.begin() + at);
        input[at + bytes.size()] = after;
    };
    put(7000, 0xA0, copy, 0xA1);
    put(7150, 0xB0, {0xF0, 0xF1, 0xE0}, 0xB1);  // the decoy
    put(9000, 0xC0, copy, 0xC1);
    // A match at 8500, where a first call whose destination filled on the literals before it
    // stops searching.
    put(8400, 0xD0, {0xD1, 0xD2, 0xD3}, 0xD4);
    put(8500, 0xD5, {0xD1, 0xD2, 0xD3}, 0xD6);
    struct Case {
        const char* name;
        uint32_t firstSource;       // bytes given to the first call
        uint32_t firstDestination;  // room given to the first call
        CodecStatus firstStatus;
    };
    const Case cases[] = {
        {"end of the source", 9000, 30000, CS_SOURCE_EMPTY},
        {"full destination", 20000, 9000, CS_DESTINATION_FULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto compress = [&](uint32_t firstLevel) {
            History h;
            // The chain table is never cleared: a record used before would hold the links.
            std::memset(h.get()->chainTable, 0, sizeof h.get()->chainTable);
            Bytes out(40000);
            const uint8_t* s = input.data();
            uint32_t sc = c.firstSource;
            uint8_t* d = out.data();
            uint32_t dc = c.firstDestination;
            const uint32_t end = c.firstSource == input.size() ? CF_END_OF_INPUT : 0;
            EXPECT_EQ(CompressBuffer(&s, &d, &sc, &dc, h.get(), ModeFlags(0) | end, firstLevel),
                      c.firstStatus);
            if (c.firstStatus == CS_SOURCE_EMPTY) {
                s = input.data() + c.firstSource;
                sc = static_cast<uint32_t>(input.size()) - c.firstSource;
            } else {
                dc = static_cast<uint32_t>(out.size()) - static_cast<uint32_t>(d - out.data());
            }
            EXPECT_EQ(CompressBuffer(&s, &d, &sc, &dc, h.get(), ModeFlags(0) | CF_END_OF_INPUT, 7),
                      CS_SOURCE_EMPTY | CS_STREAM_END);
            out.resize(static_cast<size_t>(d - out.data()));
            return out;
        };
        const Bytes afterLevel7 = compress(7);
        EXPECT_EQ(compress(0), afterLevel7);
        EXPECT_EQ(DecodeStreams(afterLevel7, false, input.size()).data, input);
    }
}

// A source of 0 bytes may be given without an address, at the start of a stream or after a tail.
TEST(CompressStream, EmptySourceWithoutAddress) {
    for (uint32_t keep : {0u, static_cast<uint32_t>(CF_KEEP_HISTORY)}) {
        History h;
        Block destination(64);
        const uint8_t* s = nullptr;
        uint8_t* d = destination.data();
        uint32_t sc = 0, dc = 64;
        EXPECT_EQ(CompressBuffer(&s, &d, &sc, &dc, h.get(), keep | CF_END_OF_INPUT, 7), 5);
        EXPECT_EQ(Bytes(destination.data(), d), (Bytes{0xC0, 0x00}));
        const Bytes text = Text("abcabcabc");
        Block source(text.data(), text.size());
        s = source.data();
        sc = static_cast<uint32_t>(text.size());
        d = destination.data();
        dc = 64;
        EXPECT_EQ(CompressBuffer(&s, &d, &sc, &dc, h.get(), keep, 7), 1);
        const uint8_t* none = nullptr;
        uint32_t zero = 0;
        EXPECT_EQ(CompressBuffer(&none, &d, &zero, &dc, h.get(), keep | CF_END_OF_INPUT, 7), 5);
        EXPECT_EQ(DecodeStreams(Bytes(destination.data(), d), keep != 0, 16).data, text);
    }
}

// The 256 byte values into a 16-byte destination that must not be exceeded.
TEST(CompressStream, StopWhenFullClosesTheStream) {
    Bytes values(256);
    for (int i = 0; i < 256; ++i) values[i] = static_cast<uint8_t>(i);
    History h;
    Block source(values.data(), values.size());
    Block destination(16);
    const uint8_t* s = source.data();
    uint8_t* d = destination.data();
    uint32_t sc = 256, dc = 16;
    EXPECT_EQ(CompressBuffer(&s, &d, &sc, &dc, h.get(), CF_STOP_WHEN_FULL | CF_END_OF_INPUT, 7), 6);
    EXPECT_EQ(s, source.data() + 8);
    EXPECT_EQ(sc, 248u);
    EXPECT_EQ(d, destination.data() + 11);
    EXPECT_EQ(dc, 5u);
    const Bytes out(destination.data(), destination.data() + 11);
    EXPECT_EQ(DecodeStreams(out, false, 8).data, Bytes(values.begin(), values.begin() + 8));
}

// Closing at every destination size: a terminated stream of the input prefix the source variables
// show, never a byte beyond the destination; the rest then goes on in a new stream.
TEST(CompressStream, StopWhenFullAtEveryDestinationSize) {
    const std::pair<const char*, Bytes> inputs[] = {{"mixed", MixedText(4000, 31)},
                                                    {"random", RandomBytes(1500, 32)},
                                                    {"run", Bytes(3000, 'r')}};
    constexpr size_t kGuard = 64;
    for (const auto& [name, input] : inputs) {
        for (const Setting s : kSettings) {
            for (uint32_t size = 16; size < 700; size += (size < 80 ? 1 : 7)) {
                for (uint32_t piece : {0u, 900u}) {  // 0: the whole input in one call
                    SCOPED_TRACE(std::string(name) + " size " + std::to_string(size) + " piece " +
                                 std::to_string(piece) + " level " + std::to_string(s.level));
                    History h;
                    std::vector<uint8_t> guarded(size + kGuard, 0xA5);
                    uint8_t* d = guarded.data();
                    uint32_t dc = size;
                    size_t taken = 0;
                    CodecStatus st = 0;
                    std::unique_ptr<Block> src;
                    const uint8_t* sp = nullptr;
                    uint32_t sc = 0;
                    bool closed = false;
                    while (!closed) {
                        const size_t n =
                            piece ? std::min<size_t>(piece, input.size() - taken) : input.size();
                        const bool last = taken + n == input.size();
                        src = std::make_unique<Block>(input.data() + taken, n);
                        sp = src->data();
                        sc = static_cast<uint32_t>(n);
                        st = CompressBuffer(
                            &sp, &d, &sc, &dc, h.get(),
                            CF_STOP_WHEN_FULL | ModeFlags(s.mode) | (last ? CF_END_OF_INPUT : 0),
                            s.level);
                        ASSERT_TRUE(st == 1 || st == 5 || st == 6) << st;
                        if (st == 1) {
                            taken += n;
                            continue;
                        }
                        taken += sp - src->data();
                        closed = true;
                    }
                    for (size_t i = size; i < guarded.size(); ++i) ASSERT_EQ(guarded[i], 0xA5);
                    const size_t written = size - dc;
                    ASSERT_EQ(d, guarded.data() + written);
                    const Bytes out(guarded.begin(), guarded.begin() + written);
                    const Decoded back = DecodeStreams(out, false, taken);
                    ASSERT_TRUE(back.ok);
                    ASSERT_EQ(back.data, Bytes(input.begin(), input.begin() + taken));
                    // Status 6 may also come with the whole input encoded.
                    if (st == 6 && taken < input.size()) {
                        // The history starts a new stream with the remaining input.
                        Block rest(input.data() + taken, input.size() - taken);
                        Block more(input.size() * 2 + 64);
                        const uint8_t* rs = rest.data();
                        uint8_t* md = more.data();
                        uint32_t rc = static_cast<uint32_t>(rest.size());
                        uint32_t mc = static_cast<uint32_t>(more.size());
                        ASSERT_EQ(CompressBuffer(&rs, &md, &rc, &mc, h.get(),
                                                 CF_END_OF_INPUT | ModeFlags(s.mode), s.level),
                                  5);
                        const Bytes tail(more.data(), md);
                        ASSERT_EQ(DecodeStreams(tail, false, rest.size()).data,
                                  Bytes(input.begin() + taken, input.end()));
                    } else {
                        ASSERT_EQ(taken, input.size());
                    }
                }
            }
        }
    }
}

// Many tiny sources leave the kept destination with fewer than 16 bytes; the stream goes on into
// it without writing past it, with and without CF_STOP_WHEN_FULL.
TEST(CompressStream, KeptDestinationBelowSixteenBytes) {
    const Bytes input = MixedText(3000, 41);
    constexpr size_t kGuard = 32;
    for (uint32_t stop : {0u, static_cast<uint32_t>(CF_STOP_WHEN_FULL)}) {
        for (uint32_t size : {16u, 17u, 20u, 27u, 40u, 64u}) {
            SCOPED_TRACE("size " + std::to_string(size) + (stop ? " stop" : ""));
            History h;
            Bytes output;
            bool sawSmallKept = false;
            std::vector<uint8_t> guarded(size + kGuard, 0x5A);
            uint8_t* d = guarded.data();
            uint32_t dc = size;
            size_t taken = 0;
            bool ended = false;
            while (!ended) {
                const size_t n = std::min<size_t>(3, input.size() - taken);
                const bool last = taken + n == input.size();
                Block piece(input.data() + taken, n);
                const uint8_t* s = piece.data();
                uint32_t sc = static_cast<uint32_t>(n);
                for (;;) {
                    const CodecStatus st = CompressBuffer(&s, &d, &sc, &dc, h.get(),
                                                          stop | (last ? CF_END_OF_INPUT : 0), 7);
                    ASSERT_NE(st, 0);
                    for (size_t i = size; i < guarded.size(); ++i) ASSERT_EQ(guarded[i], 0x5A);
                    if ((h.get()->savedMask & 2) && h.get()->savedDestinationCount < 16)
                        sawSmallKept = true;
                    if (st & (CS_DESTINATION_FULL | CS_STREAM_END)) {
                        output.insert(output.end(), guarded.begin(), guarded.begin() + (size - dc));
                        d = guarded.data();
                        dc = size;
                    }
                    if (st & CS_STREAM_END) {
                        taken += n - sc;
                        ended = true;
                        break;
                    }
                    if (st & CS_SOURCE_EMPTY) {
                        taken += n;
                        break;
                    }
                }
            }
            EXPECT_TRUE(sawSmallKept);
            const Decoded back = DecodeStreams(output, false, taken);
            ASSERT_TRUE(back.ok);
            ASSERT_EQ(back.data, Bytes(input.begin(), input.begin() + taken));
            if (!stop) {
                EXPECT_EQ(taken, input.size());
            }
        }
    }
}

// Calls that are refused return 0 and change nothing, or only write the kept values back.
TEST(CompressStream, RefusalsAndKeptVariables) {
    const Bytes input = MixedText(5000, 51);
    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t destinationSize;
        enum { kFresh, kUninitialised, kAfterKeptStream } record;
    };
    // A fresh destination below 16 bytes is refused even while the tail of a stream is kept:
    // closing a stream with CF_STOP_WHEN_FULL, or a pending word, could need more room.
    const Case cases[] = {
        {"flag 32", CF_END_OF_INPUT | 32, 100, Case::kFresh},
        {"flag 0x8000", 0x8000, 100, Case::kFresh},
        {"uninitialised record", CF_END_OF_INPUT, 100, Case::kUninitialised},
        {"destination of 15", CF_END_OF_INPUT, 15, Case::kFresh},
        {"destination of 0", 0, 0, Case::kFresh},
        {"destination of 15 after a kept stream", CF_KEEP_HISTORY, 15, Case::kAfterKeptStream},
        {"destination of 10 with stop after a kept stream",
         CF_KEEP_HISTORY | CF_STOP_WHEN_FULL | CF_END_OF_INPUT, 10, Case::kAfterKeptStream},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        History h;
        if (c.record == Case::kUninitialised) std::memset(h.get(), 0, CompressionHistorySize());
        if (c.record == Case::kAfterKeptStream) {
            CompressStreams(h.get(), {input}, Whole(), Fixed(8000), CF_KEEP_HISTORY, 7);
            ASSERT_TRUE(h.get()->streamState & qor::SS_TAIL_SAVED);
        }
        const Bytes before(reinterpret_cast<uint8_t*>(h.get()),
                           reinterpret_cast<uint8_t*>(h.get()) + CompressionHistorySize());
        Block source(input.data(), input.size());
        Block destination(c.destinationSize);
        const uint8_t* s = source.data();
        uint8_t* d = destination.data();
        uint32_t sc = static_cast<uint32_t>(input.size()), dc = c.destinationSize;
        EXPECT_EQ(CompressBuffer(&s, &d, &sc, &dc, h.get(), c.flags, 7), 0);
        EXPECT_EQ(s, source.data());
        EXPECT_EQ(d, destination.data());
        EXPECT_EQ(sc, input.size());
        EXPECT_EQ(dc, c.destinationSize);
        EXPECT_EQ(Bytes(reinterpret_cast<uint8_t*>(h.get()),
                        reinterpret_cast<uint8_t*>(h.get()) + CompressionHistorySize()),
                  before);
    }
    {
        // Bits above the low 16 of the flags are ignored.
        History h;
        Block source(input.data(), input.size());
        Block destination(8000);
        const uint8_t* s = source.data();
        uint8_t* d = destination.data();
        uint32_t sc = static_cast<uint32_t>(input.size()), dc = 8000;
        EXPECT_EQ(CompressBuffer(&s, &d, &sc, &dc, h.get(), 0x10000 | CF_END_OF_INPUT, 7), 5);
    }

    // A kept side whose flag changes: refused with the kept values in the caller's variables,
    // then accepted with the flag as before.
    struct FlagChange {
        const char* name;
        uint32_t firstFlags;  // returns with one side kept
        uint32_t changedFlags;
        uint32_t destinationSize;
        uint32_t sourceSize;
        CodecStatus firstStatus;
    };
    const FlagChange changes[] = {
        {"end of input while the source is kept", 0, CF_END_OF_INPUT, 64, 5000, 2},
        {"stop when full while the destination is kept", 0, CF_STOP_WHEN_FULL, 20480, 300, 1},
    };
    for (const FlagChange& c : changes) {
        SCOPED_TRACE(c.name);
        History h;
        Block source(input.data(), c.sourceSize);
        Block destination(c.destinationSize);
        const uint8_t* s = source.data();
        uint8_t* d = destination.data();
        uint32_t sc = c.sourceSize, dc = c.destinationSize;
        ASSERT_EQ(CompressBuffer(&s, &d, &sc, &dc, h.get(), c.firstFlags, 7), c.firstStatus);
        const bool sourceKept = c.firstStatus == CS_DESTINATION_FULL;
        // The caller's variables of the kept side are as it passed them.
        if (sourceKept) {
            EXPECT_EQ(s, source.data());
            EXPECT_EQ(sc, c.sourceSize);
        } else {
            EXPECT_EQ(d, destination.data());
            EXPECT_EQ(dc, c.destinationSize);
        }
        // Garbage in the kept side's variables is replaced by the kept progress.
        Block other(c.destinationSize);
        const uint8_t* s2 = sourceKept ? nullptr : source.data() + c.sourceSize;
        uint32_t sc2 = sourceKept ? 12345 : 0;
        uint8_t* d2 = sourceKept ? other.data() : nullptr;
        uint32_t dc2 = sourceKept ? c.destinationSize : 777;
        if (!sourceKept) {
            Block empty(0);
            s2 = empty.data();
        }
        const Bytes before(reinterpret_cast<uint8_t*>(h.get()),
                           reinterpret_cast<uint8_t*>(h.get()) + CompressionHistorySize());
        EXPECT_EQ(CompressBuffer(&s2, &d2, &sc2, &dc2, h.get(), c.changedFlags, 7), 0);
        EXPECT_EQ(Bytes(reinterpret_cast<uint8_t*>(h.get()),
                        reinterpret_cast<uint8_t*>(h.get()) + CompressionHistorySize()),
                  before);
        if (sourceKept) {
            EXPECT_EQ(s2, h.get()->savedSource);
            EXPECT_EQ(sc2, h.get()->savedSourceCount);
            EXPECT_EQ(s2, source.data());  // nothing was taken yet: the source is still whole
            EXPECT_EQ(sc2, c.sourceSize);
        } else {
            EXPECT_GT(d2, destination.data());
            EXPECT_LT(d2, destination.data() + c.destinationSize);
            EXPECT_EQ(dc2, c.destinationSize - static_cast<uint32_t>(d2 - destination.data()));
        }
        // Called again with the flags as before, the stream goes on and decodes.
        Bytes output;
        if (sourceKept) output.insert(output.end(), destination.data(), destination.data() + 64);
        Block big(20480);
        uint8_t* d3 = sourceKept ? big.data() : d2;
        uint32_t dc3 = sourceKept ? 20480 : dc2;
        uint8_t* const d3start = sourceKept ? big.data() : destination.data();
        const CodecStatus st = CompressBuffer(&s2, &d3, &sc2, &dc3, h.get(), c.firstFlags, 7);
        ASSERT_NE(st, 0);
        Block empty(0);
        const uint8_t* s4 = empty.data();
        uint32_t sc4 = 0;
        ASSERT_EQ(st, CS_SOURCE_EMPTY);
        ASSERT_EQ(CompressBuffer(&s4, &d3, &sc4, &dc3, h.get(), c.firstFlags | CF_END_OF_INPUT, 7),
                  5);
        output.insert(output.end(), d3start, d3);
        EXPECT_EQ(DecodeStreams(output, false, c.sourceSize).data,
                  Bytes(input.begin(), input.begin() + c.sourceSize));
    }
}

}  // namespace
}  // namespace qortest
