// The compressed bit stream's constants, shared by the compressor and the decompressor.
//
// A stream is a series of tokens, each field most significant bit first:
//   literal      0, 8 bits of the byte                                  (9 bits)
//   short match  1 1, 7-bit offset 1..127, length code
//   long match   1 0, 11-bit offset 128..2047, length code
//   end marker   1 1, 7-bit offset 0, then zero bits up to a byte boundary
// Length codes: 00, 01, 10 for 2 to 4 bytes; 1100, 1101, 1110 for 5 to 7; 1111 and 4-bit groups
// for 8 or more, where a group of 1111 adds 15 and goes on and any smaller group adds its value
// and ends the code.
#ifndef QOR_CODEC_FORMAT_H
#define QOR_CODEC_FORMAT_H

#include <cstdint>

#include "qor/codec.h"

namespace qor {

// Offsets: a match reaches back at most this far, so both directions keep this many bytes of
// history. Its 11 bits are the long offset field, all ones.
constexpr uint32_t kLargestOffset = 2047;
constexpr uint32_t kLongOffsetFieldBits = 11;
static_assert(kLargestOffset == (1u << kLongOffsetFieldBits) - 1);

// Offsets below this take the short form (7-bit field); the long form is never written for them.
constexpr uint32_t kShortOffsetLimit = 128;
constexpr uint32_t kShortOffsetFieldBits = 7;
static_assert(kShortOffsetLimit == 1u << kShortOffsetFieldBits);

// A literal: the flag bit 0 and the byte.
constexpr uint32_t kLiteralBits = 9;

// The offset codes, prefix and field in one value: a short offset is 1 1 and 7 bits, so
// kShortOffsetPrefix + offset in 9 bits; a long one is 1 0 and 11 bits, kLongOffsetPrefix +
// offset in 13 bits. The prefixes sit just above their fields, so adding the offset never carries
// into them.
constexpr uint32_t kShortOffsetPrefix = 0x180;
constexpr uint32_t kShortOffsetBits = 2 + kShortOffsetFieldBits;
constexpr uint32_t kLongOffsetPrefix = 0x1000;
constexpr uint32_t kLongOffsetBits = 2 + kLongOffsetFieldBits;
static_assert(kShortOffsetPrefix == 0b11u << kShortOffsetFieldBits);
static_assert(kLongOffsetPrefix == 0b10u << kLongOffsetFieldBits);
static_assert((kShortOffsetPrefix & (kShortOffsetLimit - 1)) == 0);
static_assert((kLongOffsetPrefix & kLargestOffset) == 0);

// The end marker is the short form with offset 0, which no match can have; it carries no length
// code. The compressor places it as a whole match code of length 2 (two zero bits after it,
// which no decoder reads: they fall into the padding or are cut off).
constexpr uint32_t kEndMarker = kShortOffsetPrefix;
constexpr uint32_t kEndMarkerBits = kShortOffsetBits;
constexpr uint32_t kEndCodeOffset = 0;
constexpr uint32_t kEndCodeLength = 2;

// Length codes. A match copies at least two bytes.
constexpr uint32_t kMinimumMatch = 2;
// 2, 3, 4: two bits, length - 2.
constexpr uint32_t kShortLengthBits = 2;
constexpr uint32_t kLongestShortLength = 4;
// 5, 6, 7: 11 and two bits, length - 5.
constexpr uint32_t kMediumLengthPrefix = 0b1100;
constexpr uint32_t kMediumLengthBits = 4;
constexpr uint32_t kShortestMediumLength = 5;
constexpr uint32_t kLongestMediumLength = 7;
// 8 or more: the prefix 1111, then 4-bit groups adding up to length - 8.
constexpr uint32_t kLongLengthPrefix = 0b1111;
constexpr uint32_t kLongLengthPrefixBits = 4;
constexpr uint32_t kShortestLongLength = 8;
constexpr uint32_t kLengthGroupBits = 4;
constexpr uint32_t kLengthGroupGoesOn = 0b1111;  // adds 15 and another group follows
constexpr uint32_t kLengthGroupStep = 15;
constexpr uint32_t kLargestLastGroup = 14;  // a last group adds 0 to 14
// The longest length with a single group: 8 + 14.
constexpr uint32_t kLongestOneGroupLength = kShortestLongLength + kLargestLastGroup;
static_assert(kShortestMediumLength == kLongestShortLength + 1);
static_assert(kShortestLongLength == kLongestMediumLength + 1);
static_assert(kLongestShortLength - kMinimumMatch < (1u << kShortLengthBits) - 1,
              "the all-ones short code is the medium and long prefix");
static_assert((kMediumLengthPrefix | (kLongestMediumLength - kShortestMediumLength)) <
                  kLongLengthPrefix,
              "the medium codes stay below the long prefix");
static_assert(kLengthGroupGoesOn == kLengthGroupStep && kLargestLastGroup + 1 == kLengthGroupStep);

// The compressor places a long length code in code words of at most 28 bits plus one group: a
// word that holds more than 28 bits is placed before the next group is added.
constexpr uint32_t kLongCodeWordBits = 28;

// The flush sentinel: at the end of a call's source, with the stream still open, the compressor
// prepares this match so that all pending literals are placed and the encoder then stops before
// placing anything of it. That works because its code word passes kLongCodeWordBits before it is
// complete, and the encoder stops at that point when a tail is kept.
constexpr uint32_t kFlushOffset = 2047;
constexpr uint32_t kFlushLength = 200;
static_assert(kFlushOffset <= kLargestOffset && kFlushOffset >= kShortOffsetLimit);
static_assert(kLongOffsetBits + kLongLengthPrefixBits +
                      kLengthGroupBits * ((kFlushLength - kShortestLongLength) / kLengthGroupStep) >
                  kLongCodeWordBits,
              "the flush match must need more than one code word");

// The flags each call accepts; any other bit refuses the call. Only the low 16 bits of the flag
// argument count.
constexpr uint32_t kFlagWord = 0xFFFF;
constexpr uint32_t kCompressFlags =
    CF_END_OF_INPUT | CF_STOP_WHEN_FULL | CF_KEEP_HISTORY | CF_MODE_MASK;
constexpr uint32_t kDecompressFlags = CF_STORED | CF_KEEP_HISTORY;
static_assert(kCompressFlags == 0x1F, "the compressor takes bits 0 to 4");
static_assert((CF_END_OF_INPUT | CF_STOP_WHEN_FULL | CF_KEEP_HISTORY | CF_MODE_MASK) ==
                  CF_END_OF_INPUT + CF_STOP_WHEN_FULL + CF_KEEP_HISTORY + CF_MODE_MASK,
              "the compressor's flags are distinct bits");
static_assert(CF_MODE_MASK == 3u << CF_MODE_SHIFT);
static_assert((CF_STORED & CF_KEEP_HISTORY) == 0);

}  // namespace qor

#endif
