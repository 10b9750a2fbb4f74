// Test support for the decompressor: hand-made streams, exact-size heap pieces and a caller
// that drives DecompressBuffer through any split of source and destination.
#ifndef QOR_TESTS_TEST_DECODE_SUPPORT_H
#define QOR_TESTS_TEST_DECODE_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qor/codec.h"
#include "test_bit_writer.h"

namespace qor_test {

using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A hand-made stream together with the output it stands for. Matches may reach into `history`
// (output of earlier streams kept with CF_KEEP_HISTORY, or stored data).
class StreamBuilder {
public:
    explicit StreamBuilder(Bytes history = {})
        : output_(std::move(history)), start_(output_.size()) {}
    void Literal(uint8_t byte) {
        bits_.Literal(byte);
        output_.push_back(byte);
    }
    void Match(uint32_t offset, uint32_t length, bool longForm = false) {
        bits_.Match(offset, length, longForm);
        for (uint32_t i = 0; i < length; ++i) output_.push_back(output_[output_.size() - offset]);
    }
    void Text(const std::string& text) {
        for (char c : text) Literal(static_cast<uint8_t>(c));
    }
    Bytes Finish() {
        bits_.End();
        return bits_.bytes();
    }
    // The output of this stream alone.
    Bytes Output() const { return Bytes(output_.begin() + start_, output_.end()); }
    // Everything so far, history included.
    const Bytes& AllOutput() const { return output_; }
    size_t Reach() const { return output_.size(); }
    size_t BitCount() const { return bits_.BitCount(); }

private:
    BitWriter bits_;
    Bytes output_;
    size_t start_;
};

// A random but valid stream: literals, matches of every length class, offsets in both forms,
// long runs and long copies that reach back as far as the data allows.
inline Bytes RandomStream(std::mt19937& random, size_t outputSize, StreamBuilder& builder) {
    auto pick = [&](uint32_t lo, uint32_t hi) {
        return std::uniform_int_distribution<uint32_t>(lo, hi)(random);
    };
    while (builder.Output().size() < outputSize) {
        const size_t reach = builder.Reach() < 2047 ? builder.Reach() : 2047;
        const uint32_t kind = pick(0, 99);
        if (reach == 0 || kind < 45) {
            builder.Literal(static_cast<uint8_t>(pick(0, 3) == 0 ? pick(0, 255) : pick('a', 'e')));
            continue;
        }
        uint32_t offset = kind < 60 ? pick(1, reach < 4 ? static_cast<uint32_t>(reach) : 4)
                                    : pick(1, static_cast<uint32_t>(reach));
        uint32_t length;
        const uint32_t lengthKind = pick(0, 99);
        if (lengthKind < 50) {
            length = pick(2, 4);
        } else if (lengthKind < 75) {
            length = pick(5, 7);
        } else if (lengthKind < 95) {
            length = pick(8, 60);
        } else {
            length = pick(61, 5000);
        }
        builder.Match(offset, length, offset < 128 && pick(0, 9) == 0);
    }
    return builder.Finish();
}

// An exact-size heap copy, so that the sanitizer build catches any access past either end.
inline std::unique_ptr<uint8_t[]> HeapCopy(const uint8_t* bytes, size_t n) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[n]);
    if (n > 0) std::copy(bytes, bytes + n, copy.get());
    return copy;
}

// A decompression record allocated and initialised as a caller does it.
class DecodeRecord {
public:
    DecodeRecord() : storage_(new uint8_t[DecompressionHistorySize()]) { Init(); }
    void Init() { InitDecompressionHistory(get()); }
    DecompressionHistory* get() { return reinterpret_cast<DecompressionHistory*>(storage_.get()); }

private:
    std::unique_ptr<uint8_t[]> storage_;
};

// One segment of a decoding job: compressed bytes holding `streams` streams back to back, or
// stored data handed over with CF_STORED.
struct Segment {
    Bytes bytes;
    int streams = 1;
    bool stored = false;
};

// Drives DecompressBuffer like a careful caller: the source handed over in pieces of
// pieceSize bytes (each an exact heap copy, freed once reported taken), destinations of
// destinationSize bytes (each an exact heap buffer, freed once reported full). Checks the
// protocol on the way and returns everything delivered.
inline Bytes DecodeSegments(const std::vector<Segment>& segments, size_t pieceSize,
                            size_t destinationSize, uint32_t flags, DecompressionHistory* record) {
    Bytes out;
    for (const Segment& segment : segments) {
        if (segment.stored) {
            auto source = HeapCopy(segment.bytes.data(), segment.bytes.size());
            std::unique_ptr<uint8_t[]> destination(new uint8_t[segment.bytes.size()]);
            const uint8_t* src = source.get();
            uint8_t* dst = destination.get();
            uint32_t srcCount = static_cast<uint32_t>(segment.bytes.size());
            uint32_t dstCount = srcCount;
            EXPECT_EQ(DecompressBuffer(&src, &dst, &srcCount, &dstCount, record, flags | CF_STORED),
                      3);
            EXPECT_EQ(srcCount, 0u);
            EXPECT_EQ(dstCount, 0u);
            out.insert(out.end(), destination.get(), destination.get() + segment.bytes.size());
            continue;
        }
        size_t position = 0;
        std::unique_ptr<uint8_t[]> piece;
        auto nextPiece = [&](const uint8_t** src, uint32_t* count) {
            const size_t n = std::min(pieceSize, segment.bytes.size() - position);
            piece = HeapCopy(segment.bytes.data() + position, n);
            position += n;
            *src = piece.get();
            *count = static_cast<uint32_t>(n);
        };
        std::unique_ptr<uint8_t[]> destination(new uint8_t[destinationSize]);
        const uint8_t* src;
        uint32_t srcCount;
        nextPiece(&src, &srcCount);
        uint8_t* dst = destination.get();
        uint32_t dstCount = static_cast<uint32_t>(destinationSize);
        int ended = 0;
        int idleCalls = 0;  // calls that had nothing to take and gave nothing
        while (ended < segment.streams) {
            const bool starved = srcCount == 0 && position == segment.bytes.size();
            const CodecStatus status =
                DecompressBuffer(&src, &dst, &srcCount, &dstCount, record, flags);
            idleCalls = starved && status == CS_SOURCE_EMPTY ? idleCalls + 1 : 0;
            if (idleCalls > 1) {
                ADD_FAILURE() << "the stream does not end";
                return out;
            }
            if (status == 0 || status > 7) {
                ADD_FAILURE() << "status " << status;
                return out;
            }
            if (status & (CS_DESTINATION_FULL | CS_STREAM_END)) {
                if (status & CS_DESTINATION_FULL) {
                    EXPECT_EQ(dstCount, 0u) << "destination not full";
                }
                EXPECT_EQ(dst, destination.get() + (destinationSize - dstCount));
                out.insert(out.end(), destination.get(), dst);
                destination.reset(new uint8_t[destinationSize]);
                dst = destination.get();
                dstCount = static_cast<uint32_t>(destinationSize);
            }
            if (status & CS_STREAM_END) ++ended;
            if (status & CS_SOURCE_EMPTY) {
                EXPECT_EQ(srcCount, 0u);
                nextPiece(&src, &srcCount);
            }
        }
        EXPECT_EQ(position, segment.bytes.size()) << "streams ended before their last byte";
        EXPECT_EQ(srcCount, 0u) << "bytes left after the last stream";
    }
    return out;
}

}  // namespace qor_test

#endif
