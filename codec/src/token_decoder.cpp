#include "token_decoder.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "format.h"
#include "memory_access.h"
#include "token_fast_loop.h"

// Where the compiler can build code for processor features that it then checks at run time.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QOR_DECODE_WITH_BMI2 1
#else
#define QOR_DECODE_WITH_BMI2 0
#endif

namespace qor {

namespace {

// The 2-bit length code that goes on as a 4-bit one (1100 to 1111).
constexpr uint32_t kWideLengthCode = kMediumLengthPrefix >> kShortLengthBits;

// The n bits of word starting at bit position, counted from the top; position + n <= 32.
inline uint32_t Bits(uint32_t word, uint32_t position, uint32_t n) {
    return (word << position) >> (32 - n);
}

#define QOR_STEP [[gnu::always_inline]] inline

// The reading rules' steps, named by what they read. Each returns the step after it; Decode's
// loop dispatches them, and as every step is inlined there, the compiler makes most of those
// returns plain jumps.
enum class Step : uint8_t {
    kWord,          // between tokens: fetch the next word
    kMatch,         // a match token at p: w holds its offset and 2-bit length code
    kLengthCode,    // the 4-bit length code 11xx at p
    kLengthGroups,  // the 4-bit groups after 1111; count is 8 plus the groups so far
    kCopy,          // count bytes at offset, cut exactly at the destination's end
    kStop           // reason says why
};

// The reader's position and what it has decoded, shared by the steps.
struct Reader {
    const uint8_t* src;  // where w starts (in tail mode, lead bits before its first byte)
    uint32_t p;          // bits of w consumed
    uint32_t w;          // the current word
    // In tail mode w holds the last 0..3 source bytes at its low end; lead counts the unused
    // bits above them, so that w still ends exactly at sourceEnd.
    uint32_t lead;
    bool tail;
    uint8_t* dst;
    uint32_t count;  // bytes of the current match, or 8 plus its length groups so far
    uint32_t offset;
    uint8_t reason;
    // The fast loop is not entered again before this byte after it has handed over.
    const uint8_t* fastFrom;
    const uint8_t* sourceEnd;
    uint8_t* destinationEnd;
    const uint8_t* historyStart;

    size_t Room() const { return static_cast<size_t>(destinationEnd - dst); }
    bool RoomLow() const {
        return destinationEnd - dst < static_cast<ptrdiff_t>(kDestinationMargin);
    }
    // Whether a match this far back reads only output of this stream or retained history.
    bool WithinHistory(uint32_t back) const {
        return back <= static_cast<size_t>(dst - historyStart);
    }
};

QOR_STEP Step StopWith(Reader& r, uint8_t reason) {
    r.reason = reason;
    return Step::kStop;
}

// p is just past the end marker; the padding up to the byte boundary is skipped unread.
QOR_STEP Step EndMarker(Reader& r) {
    r.p = (r.p + 7) & ~7u;
    return StopWith(r, DS_END);
}

// With under 16 bytes of room no token may be written without a check, so only the end marker,
// which writes nothing, is taken.
QOR_STEP Step OnlyEndMarker(Reader& r) {
    if (Bits(r.w, r.p, kEndMarkerBits) != kEndMarker) return StopWith(r, DS_DEST_LOW);
    r.p += kEndMarkerBits;
    return EndMarker(r);
}

QOR_STEP void WriteLiteral(Reader& r) {
    *r.dst++ = static_cast<uint8_t>(Bits(r.w, r.p + 1, 8));
    r.p += kLiteralBits;
}

// Inside a length code: a fresh word from the byte at p, or false when the source cannot give
// one (tail mode, or fewer than 4 bytes left from there).
QOR_STEP bool RefillInLength(Reader& r) {
    if (r.tail) return false;
    r.src += r.p >> 3;
    r.p &= 7;
    if (r.sourceEnd - r.src < static_cast<ptrdiff_t>(kSourceLookahead)) return false;
    r.w = LoadBigEndian32(r.src);
    return true;
}

// While both ends are far, the fast loop decodes without the checks; it comes back at a word
// fetch, or stops the decoder itself.
QOR_STEP Step FastStretch(Reader& r) {
    FastRun run{r.src, r.p, r.dst, r.count, r.offset, r.fastFrom};
    const FastExit exit = RunFast(run, r.sourceEnd, r.destinationEnd);
    r.src = run.src;
    r.p = run.p;
    r.dst = run.dst;
    switch (exit) {
        case FastExit::kWordStart:
            r.fastFrom = run.fastFrom;
            return Step::kWord;
        case FastExit::kEnd:
            return EndMarker(r);
        case FastExit::kCorrupt:
            return StopWith(r, DS_CORRUPT);
        case FastExit::kCopyCut:
            r.count = run.count;
            r.offset = run.offset;
            return StopWith(r, DS_COPY_CUT);
    }
    return StopWith(r, DS_CORRUPT);  // not reached: every exit is handled above
}

// Between tokens: a fresh word at the byte of p, and the literals it starts with. A word holds
// at most three tokens of up to 4 bytes each, so with 16 bytes of room none needs a room check.
QOR_STEP Step NextWord(Reader& r) {
    // Tail mode decodes one token per call; the next needs more source.
    if (r.tail) return StopWith(r, DS_SOURCE_LOW);
    r.src += r.p >> 3;
    r.p &= 7;
    if (r.sourceEnd - r.src < static_cast<ptrdiff_t>(kSourceLookahead))
        return StopWith(r, DS_SOURCE_LOW);
    if (r.sourceEnd - r.src >= kFastSource && r.destinationEnd - r.dst >= kFastRoom &&
        r.dst - r.historyStart >= static_cast<ptrdiff_t>(kRetainedHistory) && r.src >= r.fastFrom)
        return FastStretch(r);
    r.w = LoadBigEndian32(r.src);
    if (r.RoomLow()) return OnlyEndMarker(r);
    if (Bits(r.w, r.p, 1)) return Step::kMatch;
    WriteLiteral(r);
    if (Bits(r.w, r.p, 1)) return Step::kMatch;
    WriteLiteral(r);
    if (r.p > 23) return Step::kWord;
    if (!Bits(r.w, r.p, 1)) {
        WriteLiteral(r);
        return Step::kWord;
    }
    // A third token that is a match goes into this word only in the short form, whole.
    if (r.p <= 21 && Bits(r.w, r.p, 2) == 3) return Step::kMatch;
    return Step::kWord;
}

// Tail mode between tokens, with 9 or more unread bits: one literal, or one match when its bits
// are all there; otherwise the decoder waits for more source, consuming nothing.
QOR_STEP Step TailToken(Reader& r) {
    if (r.RoomLow()) return OnlyEndMarker(r);
    if (!Bits(r.w, r.p, 1)) {
        WriteLiteral(r);
        return StopWith(r, DS_SOURCE_LOW);
    }
    if (r.p < 17) return Step::kMatch;
    if (Bits(r.w, r.p + 1, 1) && r.p < 21) return Step::kMatch;
    if (Bits(r.w, r.p, kEndMarkerBits) == kEndMarker) {
        r.p += kEndMarkerBits;
        return EndMarker(r);
    }
    return StopWith(r, r.reason | DS_NEED_INPUT);
}

// A match's offset and 2-bit length code. Matches of 2 to 4 bytes are copied at once, without a
// room check, and a following match is taken in the same word while the word holds it whole.
QOR_STEP Step ReadMatch(Reader& r) {
    for (;;) {
        if (Bits(r.w, r.p + 1, 1)) {
            r.offset = Bits(r.w, r.p + 2, kShortOffsetFieldBits);
            r.p += kShortOffsetBits;
            if (r.offset == 0) return EndMarker(r);
        } else {
            r.offset = Bits(r.w, r.p + 2, kLongOffsetFieldBits);
            r.p += kLongOffsetBits;
            if (r.offset == 0) return StopWith(r, DS_CORRUPT);
        }
        const uint32_t code = Bits(r.w, r.p, kShortLengthBits);
        if (code == kWideLengthCode) {
            r.count = 0;
            return Step::kLengthCode;
        }
        if (!r.WithinHistory(r.offset)) return StopWith(r, DS_CORRUPT);
        r.dst = CopyMatch(r.dst, static_cast<uint16_t>(r.offset), code + kMinimumMatch);
        r.p += kShortLengthBits;
        if (!(r.p <= 21 && Bits(r.w, r.p, 1) && (Bits(r.w, r.p + 1, 1) || r.p <= 17)))
            return Step::kWord;
    }
}

// The 4-bit code 11xx: 5 to 7 bytes, or 1111 for 8 and more in groups. When the word has fewer
// than 4 unread bits, the code is read from a fresh word at its first bit; where the source
// cannot give one, the decoder stops with matchCount 0, to read the code again.
QOR_STEP Step ReadLengthCode(Reader& r) {
    if (r.p > 28) {
        r.count = 0;
        if (!RefillInLength(r)) return StopWith(r, DS_IN_LENGTH);
    }
    const uint32_t code = Bits(r.w, r.p, kMediumLengthBits);
    // Only a changed source can show anything but 11xx here.
    if (code < kMediumLengthPrefix) return StopWith(r, DS_CORRUPT);
    r.p += kMediumLengthBits;
    if (code != kLongLengthPrefix) {
        r.count = code - kMediumLengthPrefix + kShortestMediumLength;  // 5, 6, 7
        return Step::kCopy;
    }
    r.count = kShortestLongLength;
    return Step::kLengthGroups;
}

// The groups after 1111: each 1111 adds 15 and goes on, a smaller one adds its value and ends
// the length. A stop between groups keeps the sum in matchCount.
QOR_STEP Step ReadLengthGroups(Reader& r) {
    for (;;) {
        if (r.p > 28 && !RefillInLength(r)) return StopWith(r, DS_IN_LENGTH);
        const uint32_t group = Bits(r.w, r.p, kLengthGroupBits);
        r.p += kLengthGroupBits;
        if (r.count > UINT32_MAX - kLengthGroupStep) return StopWith(r, DS_CORRUPT);
        r.count += group;
        if (group != kLengthGroupGoesOn) return Step::kCopy;
    }
}

// A match of 5 bytes or more, the only token checked against the exact destination end: what
// does not fit is left for the next call, which resumes the copy.
QOR_STEP Step CopyLongMatch(Reader& r) {
    if (r.offset == 0 || !r.WithinHistory(r.offset)) return StopWith(r, DS_CORRUPT);
    const size_t room = r.Room();
    if (r.count > room) {
        r.dst = CopyMatch(r.dst, static_cast<uint16_t>(r.offset), static_cast<uint32_t>(room));
        r.count -= static_cast<uint32_t>(room);
        return StopWith(r, DS_COPY_CUT);
    }
    r.dst = CopyMatch(r.dst, static_cast<uint16_t>(r.offset), r.count);
    return Step::kWord;
}

// Where a call goes on: between tokens, inside a cut copy, or inside a length code. The last 0
// to 3 source bytes are read in tail mode, which never reads past sourceEnd.
QOR_STEP Step Resume(Reader& r) {
    const bool atToken = (r.reason & (DS_IDLE | DS_DEST_LOW | DS_SOURCE_LOW)) != 0;
    const bool inCopy = !atToken && (r.reason & DS_COPY_CUT) != 0;
    if (r.tail) {
        const uint32_t left = static_cast<uint32_t>(r.sourceEnd - r.src);
        for (uint32_t i = 0; i < left; ++i) r.w = r.w << 8 | r.src[i];
        r.lead = 32 - 8 * left;
        r.p += r.lead;
        // Under 9 unread bits hold no token and no next step; this test also comes first when
        // a cut copy is waiting.
        if (r.p > 23) return StopWith(r, r.reason | DS_NEED_INPUT);
        if (atToken) return TailToken(r);
    } else {
        if (atToken) return Step::kWord;
        if (!inCopy) r.w = LoadBigEndian32(r.src);
    }
    if (inCopy) return Step::kCopy;
    return r.count < kShortestLongLength ? Step::kLengthCode : Step::kLengthGroups;
}

// Stores the position (the byte holding the next unread bit and the bits of it consumed), the
// match in progress and the reason, for the next call to resume from.
QOR_STEP uint8_t Stop(const Reader& r, const uint8_t** sourceCursor, uint8_t** destinationCursor,
                      DecoderState* decoder) {
    const uint32_t consumed = r.p - r.lead;
    decoder->bitOffset = static_cast<uint16_t>(consumed & 7);
    decoder->matchCount = r.count;
    decoder->matchOffset = static_cast<uint16_t>(r.offset);
    decoder->stopReason = r.reason;
    *sourceCursor = r.src + (consumed >> 3);
    *destinationCursor = r.dst;
    return r.reason;
}

// The decoder, compiled once for every processor and once more, where that is known to run, for
// processors with the shift and bit count instructions that take any register (see
// DecodeTokens).
[[gnu::always_inline]] inline uint8_t Decode(const uint8_t** sourceCursor, const uint8_t* sourceEnd,
                                             uint8_t** destinationCursor, uint8_t* destinationEnd,
                                             const uint8_t* historyStart, DecoderState* decoder) {
    const uint8_t reason = decoder->stopReason;
    if (reason & (DS_CORRUPT | DS_END)) return reason;

    const uint8_t* src = *sourceCursor + (decoder->bitOffset >> 3);
    Reader r{src,
             decoder->bitOffset & 7u,
             0,
             0,
             sourceEnd - src < static_cast<ptrdiff_t>(kSourceLookahead),
             *destinationCursor,
             decoder->matchCount,
             decoder->matchOffset,
             reason,
             src,
             sourceEnd,
             destinationEnd,
             historyStart};
    for (Step step = Resume(r);;) {
        switch (step) {
            case Step::kWord:
                step = NextWord(r);
                break;
            case Step::kMatch:
                step = ReadMatch(r);
                break;
            case Step::kLengthCode:
                step = ReadLengthCode(r);
                break;
            case Step::kLengthGroups:
                step = ReadLengthGroups(r);
                break;
            case Step::kCopy:
                step = CopyLongMatch(r);
                break;
            case Step::kStop:
                return Stop(r, sourceCursor, destinationCursor, decoder);
        }
    }
}

#undef QOR_STEP

// The fast loop's speed depends on where its branches fall in the instruction cache lines:
// with each function on a 64-byte boundary that no longer changes with the link order of the
// program that uses the library.
[[gnu::aligned(64)]] uint8_t DecodeAnywhere(const uint8_t** sourceCursor, const uint8_t* sourceEnd,
                                            uint8_t** destinationCursor, uint8_t* destinationEnd,
                                            const uint8_t* historyStart, DecoderState* decoder) {
    return Decode(sourceCursor, sourceEnd, destinationCursor, destinationEnd, historyStart,
                  decoder);
}

#if QOR_DECODE_WITH_BMI2
[[gnu::aligned(64), gnu::target("bmi,bmi2")]] uint8_t DecodeWithBmi2(
    const uint8_t** sourceCursor, const uint8_t* sourceEnd, uint8_t** destinationCursor,
    uint8_t* destinationEnd, const uint8_t* historyStart, DecoderState* decoder) {
    return Decode(sourceCursor, sourceEnd, destinationCursor, destinationEnd, historyStart,
                  decoder);
}
#endif

}  // namespace

// Every token needs a few shifts by a count from the stream; the generic x86-64 forms of those
// take the count in one fixed register and cost more than one step each, and the decoder is
// held up by them. Processors that have the three-operand forms (nearly all in use) get a build
// of the same code with them.
uint8_t DecodeTokens(const uint8_t** sourceCursor, const uint8_t* sourceEnd,
                     uint8_t** destinationCursor, uint8_t* destinationEnd,
                     const uint8_t* historyStart, DecoderState* decoder) {
#if QOR_DECODE_WITH_BMI2
    if (__builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2"))
        return DecodeWithBmi2(sourceCursor, sourceEnd, destinationCursor, destinationEnd,
                              historyStart, decoder);
#endif
    return DecodeAnywhere(sourceCursor, sourceEnd, destinationCursor, destinationEnd, historyStart,
                          decoder);
}

}  // namespace qor
