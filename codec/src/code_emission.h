// The encoder's emission of codes where the destination is known to have room: literals three
// at a time and whole match codes in one piece, without a check against the word limit. Shared
// by both search strategies.
#ifndef QOR_CODEC_CODE_EMISSION_H
#define QOR_CODEC_CODE_EMISSION_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "bit_writer.h"
#include "format.h"

namespace qor {

// The one room rule. Words are stored at addresses not above the limit, and `bits` more bits
// after those in the accumulator (fewer than 32) fill at most ceil(bits / 32) words: the highest
// cursor from which all of them fit.
inline intptr_t RoomyCursor(const uint8_t* limit, size_t bits) {
    return reinterpret_cast<intptr_t>(limit) + 4 - static_cast<intptr_t>(4 * ((31 + bits) / 32));
}

inline bool HasRoomFor(const uint8_t* cursor, const uint8_t* limit, size_t bits) {
    return reinterpret_cast<intptr_t>(cursor) <= RoomyCursor(limit, bits);
}

// The offset code of a match, prefix and field in one value, and its bit count.
inline uint32_t OffsetCode(uint32_t offset) {
    return offset < kShortOffsetLimit ? kShortOffsetPrefix + offset : kLongOffsetPrefix + offset;
}
inline unsigned OffsetBits(uint32_t offset) {
    return offset < kShortOffsetLimit ? kShortOffsetBits : kLongOffsetBits;
}

// The longest match code placed in one piece: a long offset and a prefix with one group.
constexpr uint32_t kLongestMatchCode = kLongOffsetBits + kLongLengthPrefixBits + kLengthGroupBits;

// Lengths whose code is one piece after the offset code: (bit count << 8) | bits.
constexpr auto kLengthCodes = [] {
    std::array<uint16_t, kLongestOneGroupLength + 1> codes{};
    for (uint32_t length = kMinimumMatch; length <= kLongestOneGroupLength; ++length) {
        uint32_t bits, count;
        if (length <= kLongestShortLength) {
            bits = length - kMinimumMatch;
            count = kShortLengthBits;
        } else if (length <= kLongestMediumLength) {
            bits = kMediumLengthPrefix | (length - kShortestMediumLength);
            count = kMediumLengthBits;
        } else {
            bits = kLongLengthPrefix << kLengthGroupBits | (length - kShortestLongLength);
            count = kLongLengthPrefixBits + kLengthGroupBits;
        }
        codes[length] = static_cast<uint16_t>(count << 8 | bits);
    }
    return codes;
}();

// The code of a match of 2 to 22 bytes by the offset's form (short, long) and the length: the
// offset shifted left by `shift` plus `base` (the form's prefix and the length code), `bits`
// long. One look-up in place of working out the two parts.
struct MatchCode {
    uint32_t base;
    uint8_t shift;
    uint8_t bits;
};
constexpr auto kMatchCodes = [] {
    std::array<std::array<MatchCode, kLongestOneGroupLength + 1>, 2> codes{};
    for (uint32_t wide = 0; wide < 2; ++wide) {
        for (uint32_t length = kMinimumMatch; length <= kLongestOneGroupLength; ++length) {
            const uint32_t lengthCode = kLengthCodes[length];
            const uint8_t shift = static_cast<uint8_t>(lengthCode >> 8);
            const uint32_t prefix = wide ? kLongOffsetPrefix : kShortOffsetPrefix;
            const uint32_t offsetBits = wide ? kLongOffsetBits : kShortOffsetBits;
            codes[wide][length] = {(prefix << shift) | (lengthCode & 0xFF), shift,
                                   static_cast<uint8_t>(offsetBits + shift)};
        }
    }
    return codes;
}();
static_assert(kMatchCodes[1][kLongestOneGroupLength].bits == kLongestMatchCode);

inline const MatchCode& MatchCodeOf(uint32_t offset, uint32_t length) {
    return kMatchCodes[offset >= kShortOffsetLimit][length];
}

// Three literal codes in a row, 27 bits (a literal pair code is just two literal codes).
inline uint32_t LiteralTriple(const uint8_t* p) {
    return (uint32_t{p[0]} << 18) | (uint32_t{p[1]} << 9) | p[2];
}

// Places the literal codes of [literal, r), three to a code, where room for their words is
// known. The last code may read up to two bytes past r: they belong to the match there.
[[gnu::always_inline]] inline void PutLiterals(WideBitWriter& out, const uint8_t* literal,
                                               const uint8_t* r, uint8_t* spare) {
    while (literal + 3 < r) [[unlikely]] {
            out.PutFast(LiteralTriple(literal), 3 * kLiteralBits, spare);
            literal += 3;
        }
    const unsigned literalBits = kLiteralBits * static_cast<unsigned>(r - literal);
    out.PutFast(LiteralTriple(literal) >> (3 * kLiteralBits - literalBits), literalBits, spare);
}

// Places the literals [literal, r) and then a match of 2 to 22 bytes, where room for their words
// is known. About four matches in five follow another match: with no literal waiting, the literal
// code is skipped rather than placed with no bits.
[[gnu::always_inline]] inline void PutLiteralsAndMatch(WideBitWriter& out, const uint8_t* literal,
                                                       const uint8_t* r, uint32_t offset,
                                                       uint32_t length, uint8_t* spare) {
    if (literal != r) PutLiterals(out, literal, r, spare);
    const MatchCode& match = MatchCodeOf(offset, length);
    out.PutFast((offset << match.shift) + match.base, match.bits, spare);
}

// Places the literals [literal, r) and then a match of 16 bytes or more, when the destination
// has room for all their words; otherwise places nothing and returns false.
inline bool PutLiteralsAndLongMatch(WideBitWriter& out, const uint8_t* destinationLimit,
                                    const uint8_t* literal, const uint8_t* r, uint32_t offset,
                                    uint32_t length, uint8_t* spare) {
    // The length code: 1111, then `groups` groups of 1111 and the last group below 15.
    const uint32_t groups = (length - kShortestLongLength) / kLengthGroupStep;
    const unsigned offsetBits = OffsetBits(offset);
    const size_t bits = kLiteralBits * static_cast<size_t>(r - literal) + offsetBits +
                        kLongLengthPrefixBits + kLengthGroupBits +
                        kLengthGroupBits * size_t{groups};
    if (!HasRoomFor(out.cursor, destinationLimit, bits)) return false;
    if (literal != r) PutLiterals(out, literal, r, spare);
    out.PutFast((OffsetCode(offset) << kLongLengthPrefixBits) | kLongLengthPrefix,
                offsetBits + kLongLengthPrefixBits, spare);
    // Seven groups of 1111 at a time, then the rest and the last group.
    uint32_t left = groups;
    for (; left >= 7; left -= 7) out.PutFast(0x0FFFFFFF, 7 * kLengthGroupBits, spare);
    const uint32_t last = (length - kShortestLongLength) - kLengthGroupStep * groups;
    out.PutFast((((1u << (kLengthGroupBits * left)) - 1) << kLengthGroupBits) | last,
                kLengthGroupBits * left + kLengthGroupBits, spare);
    return true;
}

}  // namespace qor

#endif
