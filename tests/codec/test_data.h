// Inputs and a streaming driver for the compressor tests. Every source piece and destination is
// an exact-size heap block, so reads or writes past a piece are caught under AddressSanitizer.
#ifndef QOR_TEST_DATA_H
#define QOR_TEST_DATA_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corpus.h"
#include "generated_inputs.h"
#include "qor/codec.h"

namespace qortest {

using Bytes = std::vector<uint8_t>;

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Small deterministic generator (xorshift), so every run sees the same inputs.
class Random {
public:
    explicit Random(uint64_t variant) : state_(variant * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<uint32_t>(state_ >> 16);
    }
    uint32_t Below(uint32_t n) { return Next() % n; }

private:
    uint64_t state_;
};

inline Bytes RandomBytes(size_t n, uint64_t variant) {
    Random rng(variant);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng.Next());
    return b;
}

// Words from a small vocabulary, with runs and repeats at every distance: many matches, long
// chains and candidates near the window's edge.
inline Bytes MixedText(size_t n, uint64_t variant) {
    static const char* const words[] = {"the ",    "codec ",   "window ", "match ", "a ",    "of ",
                                        "stream ", "literal ", "qor ",    "\n",     "bits ", "ab"};
    Random rng(variant);
    Bytes b;
    b.reserve(n + 64);
    while (b.size() < n) {
        const uint32_t pick = rng.Below(100);
        if (pick < 70) {
            const char* w = words[rng.Below(12)];
            b.insert(b.end(), w, w + std::strlen(w));
        } else if (pick < 80) {
            b.insert(b.end(), 1 + rng.Below(90), static_cast<uint8_t>('0' + rng.Below(4)));
        } else if (pick < 92 && b.size() > 8) {
            const size_t back =
                1 + rng.Below(static_cast<uint32_t>(std::min<size_t>(b.size(), 2100)));
            const size_t len = 2 + rng.Below(120);
            for (size_t i = 0; i < len; ++i) b.push_back(b[b.size() - back]);
        } else {
            b.push_back(static_cast<uint8_t>(rng.Next()));
        }
    }
    b.resize(n);
    return b;
}

// Bytes in which no pair of neighbours occurs twice (the start of an order-2 de Bruijn sequence
// over all byte values, up to 65536 bytes): the match finder finds nothing in it by itself.
inline Bytes UniquePairs(size_t n) {
    Bytes seq;
    std::vector<int> a(3, 0);
    std::function<void(int, int)> walk = [&](int t, int p) {
        if (seq.size() >= n) return;
        if (t > 2) {
            if (2 % p == 0)
                for (int j = 1; j <= p; ++j) seq.push_back(static_cast<uint8_t>(a[j]));
            return;
        }
        a[t] = a[t - p];
        walk(t + 1, p);
        for (int j = a[t - p] + 1; j < 256; ++j) {
            a[t] = j;
            walk(t + 1, t);
        }
    };
    walk(1, 1);
    seq.resize(n);
    return seq;
}

// An exact-size heap block (no slack for overruns to hide in).
class Block {
public:
    explicit Block(size_t n) : size_(n), data_(new uint8_t[n ? n : 1]) {
        if (n == 0) data_.reset(new uint8_t[0]);
    }
    Block(const uint8_t* from, size_t n) : Block(n) {
        if (n) std::memcpy(data_.get(), from, n);
    }
    uint8_t* data() { return data_.get(); }
    size_t size() const { return size_; }

private:
    size_t size_;
    std::unique_ptr<uint8_t[]> data_;
};

class History {
public:
    History() : data_(static_cast<CompressionHistory*>(std::malloc(CompressionHistorySize()))) {
        InitCompressionHistory(data_);
    }
    ~History() { std::free(data_); }
    History(const History&) = delete;
    History& operator=(const History&) = delete;
    CompressionHistory* get() { return data_; }

private:
    CompressionHistory* data_;
};

// Sizes of successive pieces: called with the piece number and what is left.
using Sizer = std::function<uint32_t(size_t index, size_t left)>;

inline Sizer Whole() {
    return [](size_t, size_t left) { return static_cast<uint32_t>(left); };
}
inline Sizer Fixed(uint32_t n) {
    return [n](size_t, size_t) { return n; };
}
inline Sizer Cycle(std::vector<uint32_t> sizes) {
    return [sizes](size_t i, size_t) { return sizes[i % sizes.size()]; };
}
// Pseudo-random sizes that depend only on the piece number, so a sizer can be used again.
inline Sizer RandomSizes(uint32_t low, uint32_t high, uint64_t variant) {
    return
        [=](size_t i, size_t) { return low + Random(variant * 1000003 + i).Below(high - low + 1); };
}

struct Compressed {
    Bytes output;
    std::vector<size_t> streamEnds;  // output size after each stream
    bool ok = true;
};

// Streams each input as one stream (all with the same flags), source pieces and destinations
// sized by the sizers, and checks the calling protocol on every call.
inline Compressed CompressStreams(CompressionHistory* history, const std::vector<Bytes>& streams,
                                  const Sizer& sources, const Sizer& destinations, uint32_t flags,
                                  uint32_t level) {
    Compressed run;
    size_t destinationIndex = 0;
    auto newDestination = [&] {
        return std::make_unique<Block>(destinations(destinationIndex++, 0));
    };
    std::unique_ptr<Block> destination = newDestination();
    uint8_t* d = destination->data();
    uint32_t dc = static_cast<uint32_t>(destination->size());
    for (const Bytes& input : streams) {
        size_t taken = 0, sourceIndex = 0;
        bool ended = false;
        while (!ended) {
            const size_t left = input.size() - taken;
            const size_t n = std::min<size_t>(sources(sourceIndex++, left), left);
            const bool last = taken + n == input.size();
            Block piece(input.data() + taken, n);
            const uint8_t* s = piece.data();
            uint32_t sc = static_cast<uint32_t>(n);
            for (;;) {
                const uint8_t* passedS = s;
                const uint32_t passedSc = sc;
                uint8_t* passedD = d;
                const uint32_t passedDc = dc;
                const CodecStatus st = CompressBuffer(&s, &d, &sc, &dc, history,
                                                      flags | (last ? CF_END_OF_INPUT : 0), level);
                if (st == 0 || st == 3 || st == 7 || (st & 4 && !(st & 3))) {
                    ADD_FAILURE() << "status " << st;
                    run.ok = false;
                    return run;
                }
                if (!(st & (CS_SOURCE_EMPTY | CS_STREAM_END)) && (s != passedS || sc != passedSc)) {
                    ADD_FAILURE() << "source variables changed with status " << st;
                    run.ok = false;
                    return run;
                }
                if (!(st & (CS_DESTINATION_FULL | CS_STREAM_END)) &&
                    (d != passedD || dc != passedDc)) {
                    ADD_FAILURE() << "destination variables changed with status " << st;
                    run.ok = false;
                    return run;
                }
                if (st & (CS_DESTINATION_FULL | CS_STREAM_END)) {
                    if (st == CS_DESTINATION_FULL && dc != 0) {
                        ADD_FAILURE() << "destination reported full with " << dc << " bytes left";
                        run.ok = false;
                        return run;
                    }
                    const size_t written = destination->size() - dc;
                    run.output.insert(run.output.end(), destination->data(),
                                      destination->data() + written);
                    destination = newDestination();
                    d = destination->data();
                    dc = static_cast<uint32_t>(destination->size());
                }
                if (st & CS_STREAM_END) {
                    run.streamEnds.push_back(run.output.size());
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
    }
    return run;
}

// One stream, fresh history.
inline Compressed CompressOne(const Bytes& input, const Sizer& sources, const Sizer& destinations,
                              uint32_t flags, uint32_t level) {
    History h;
    return CompressStreams(h.get(), {input}, sources, destinations, flags, level);
}

inline Bytes CompressWhole(const Bytes& input, uint32_t flags, uint32_t level) {
    return CompressOne(input, Whole(), Fixed(static_cast<uint32_t>(input.size() * 9 / 8 + 64)),
                       flags, level)
        .output;
}

inline uint32_t ModeFlags(uint32_t mode) { return mode << CF_MODE_SHIFT; }

}  // namespace qortest

#endif
