// Exact output of whole inputs compressed in one call: the byte vectors of the format and the
// token sequences that the match finder's rules decide.
#include <gtest/gtest.h>

#include "test_data.h"
#include "test_decode.h"
#include "test_token_writer.h"

namespace qortest {
namespace {

// An input and the complete stream expected for it, end marker and padding included. There is one
// expected value for all modes, so an input belongs here only if the modes cannot differ on it.
struct ByteCase {
    const char* name;
    Bytes input;
    Bytes expected;
};

Bytes Repeat(char c, size_t n) { return Bytes(n, static_cast<uint8_t>(c)); }

TEST(CompressFormat, WholeInputsGiveTheseBytesInEveryMode) {
    // The bytes 0 to 129, then 0 to 4 again: 135 bytes. The repeat starts at position 130, the
    // last one searched, since the final four bytes are not. Its distance of 130 is above 127 and
    // therefore needs the 11-bit offset form.
    Bytes counting;
    for (int i = 0; i < 130; ++i) counting.push_back(static_cast<uint8_t>(i));
    for (int i = 0; i < 5; ++i) counting.push_back(static_cast<uint8_t>(i));
    std::vector<Token> countingTokens;
    for (int i = 0; i < 130; ++i) countingTokens.push_back(Lit(static_cast<uint8_t>(i)));
    countingTokens.push_back(Match(130, 5));

    // A literal is a 0 bit and eight value bits; the end marker is 11 and seven zeros. So "a"
    // gives 001100001 110000000, padded to 30 E0 00. Lengths from 8 up continue in groups of four
    // bits until one is not 15. In "24 a" the match length 23 is 8 + 15 and needs a closing group
    // of 0; in "20 a" the length 19 is 8 + 11 and one group is enough.
    const ByteCase cases[] = {
        {"empty", {}, {0xC0, 0x00}},
        {"a", Text("a"), {0x30, 0xE0, 0x00}},
        {"ab", Text("ab"), {0x30, 0x98, 0xB0, 0x00}},
        {"abcabcabc", Text("abcabcabc"), {0x30, 0x98, 0x8C, 0x78, 0x3C, 0x31, 0xE0, 0x00}},
        {"20 a", Repeat('a', 20), {0x30, 0xE0, 0x7E, 0xF0, 0x00}},
        {"24 a", Repeat('a', 24), {0x30, 0xE0, 0x7F, 0xC3, 0x00}},
        {"39 a", Repeat('a', 39), {0x30, 0xE0, 0x7F, 0xF8, 0xC3, 0x80}},
        {"130 counting then 5", counting, EncodeTokens(countingTokens)},
    };
    for (const ByteCase& c : cases) {
        for (uint32_t mode = 0; mode < 4; ++mode) {
            SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode));
            const Bytes out = CompressWhole(c.input, ModeFlags(mode), 7);
            EXPECT_EQ(out, c.expected);
            // Decoding guards the vectors themselves: a wrong expected value that the encoder
            // happened to share would not restore the input.
            const Decoded back = DecodeStreams(out, false, c.input.size());
            EXPECT_TRUE(back.ok);
            EXPECT_EQ(back.streams, 1u);
            EXPECT_EQ(back.data, c.input);
        }
    }
    // The long match of the counting case, as the format writes it.
    const Bytes out = CompressWhole(counting, 0, 7);
    // 130 literals of 9 bits are 1170 bits, the match takes 13 for flags and offset and 4 for the
    // length, the end marker 9: 1196 bits, rounded up to 150 bytes.
    ASSERT_EQ(out.size(), 150u);
    // The last six bytes begin at bit 1152, just after 128 literals. They hold the literals 128
    // and 129, the flags 10, the offset 130 in 11 bits, the length 5 as 11 00, the end marker and
    // four padding bits.
    EXPECT_EQ(Bytes(out.end() - 6, out.end()), (Bytes{0x40, 0x20, 0x61, 0x05, 0x98, 0x00}));
}

// Every listed level is combined with every listed mode, and all combinations must give the same
// tokens. Where a level or mode changes the choice, the same input appears again as a separate
// case.
struct TokenCase {
    const char* name;
    Bytes input;
    std::vector<uint32_t> levels;
    std::vector<uint32_t> modes;
    std::vector<Token> tokens;
};

// Lets a case mix runs of literals from LitText with braced lists of matches, in stream order.
std::vector<Token> Join(std::initializer_list<std::vector<Token>> parts) {
    std::vector<Token> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(CompressFormat, MatchFinderChoosesTheseTokens) {
    const std::vector<uint32_t> allModes{0, 1, 2, 3};
    const std::vector<uint32_t> someLevels{0, 1, 7, 255};
    // Three copies of a 100-byte block without repeated pairs: the nearer copy matches 58 bytes
    // (26 pairs after the first five), which ends the search before the farther copy (100
    // bytes) is looked at.
    Bytes block;
    for (int i = 0; i < 100; ++i) block.push_back(static_cast<uint8_t>(100 + i));
    // Layout: the block at 0, '!' at 100, its first 58 bytes at 101, '#' at 159 and the whole
    // block again at 160. From 160 the nearer copy is 59 back and the farther one 160 back. After
    // the match of 58 the remaining 42 bytes occur only in the first copy, which gives Match(160,
    // 42).
    Bytes early = block;
    early.push_back('!');
    early.insert(early.end(), block.begin(), block.begin() + 58);
    early.push_back('#');
    early.insert(early.end(), block.begin(), block.end());
    // None of these letters occurs in the block, so the last match stops at the block's end, and
    // the four bytes that are never searched fall within this tail.
    for (char c : std::string("QRSTUVWZ")) early.push_back(static_cast<uint8_t>(c));
    std::vector<Token> blockLiterals;
    for (uint8_t b : block) blockLiterals.push_back(Lit(b));

    // The level is the number of older candidates a search may visit. In abcdeXabYYYabcdeZ the
    // search at 11 first sees the copy at 6, which agrees on two bytes; level 0 stops there, level
    // 1 goes on to 0 and finds five. In the mode cases, the search at 12 finds "cde" at 8 only if
    // mode 2 or 3 entered that position, otherwise at 2; "eR" at 17 needs position 10, the last of
    // the earlier match, which mode 0 leaves out.
    const TokenCase cases[] = {
        {"abcabcabc", Text("abcabcabc"), someLevels, allModes,
         Join({LitText("abc"), {Match(3, 5)}, LitText("c")})},
        {"9 a", Bytes(9, 'a'), someLevels, allModes,
         Join({LitText("a"), {Match(1, 7)}, LitText("a")})},
        {"24 a", Bytes(24, 'a'), someLevels, allModes, Join({LitText("a"), {Match(1, 23)}})},
        {"4 bytes are not searched", Text("aaaa"), someLevels, allModes, LitText("aaaa")},
        {"level 0 sees one candidate",
         Text("abcdeXabYYYabcdeZ"),
         {0},
         {0},
         Join({LitText("abcdeX"),
               {Match(6, 2)},
               LitText("Y"),
               {Match(1, 2), Match(5, 2)},
               LitText("cdeZ")})},
        {"level 1 follows the chain",
         Text("abcdeXabYYYabcdeZ"),
         {1, 7, 255},
         {0},
         Join({LitText("abcdeX"),
               {Match(6, 2)},
               LitText("Y"),
               {Match(1, 2), Match(11, 5)},
               LitText("Z")})},
        {"equal lengths: nearest wins", Text("abcQabcRabcSTUVW"), someLevels, allModes,
         Join({LitText("abcQ"), {Match(4, 3)}, LitText("R"), {Match(4, 3)}, LitText("STUVW")})},
        {"longer and farther, level 0",
         Text("abcdQabcRabcdSTUVW"),
         {0},
         allModes,
         Join({LitText("abcdQ"), {Match(5, 3)}, LitText("R"), {Match(4, 3)}, LitText("dSTUVW")})},
        {"longer and farther, level 1+",
         Text("abcdQabcRabcdSTUVW"),
         {1, 7, 255},
         allModes,
         Join({LitText("abcdQ"), {Match(5, 3)}, LitText("R"), {Match(9, 4)}, LitText("STUVW")})},
        // Mode 2 inserts the pairs inside a match, mode 1 only its last pair, mode 0 none.
        {"mode 0 inserts nothing",
         Text("abcdeQabcdeRcdeSTeRUVWX"),
         {7},
         {0},
         Join({LitText("abcdeQ"),
               {Match(6, 5)},
               LitText("R"),
               {Match(10, 3)},
               LitText("STeRUVWX")})},
        {"mode 1 inserts the last pair",
         Text("abcdeQabcdeRcdeSTeRUVWX"),
         {7},
         {1},
         Join({LitText("abcdeQ"),
               {Match(6, 5)},
               LitText("R"),
               {Match(10, 3)},
               LitText("ST"),
               {Match(7, 2)},
               LitText("UVWX")})},
        {"mode 2 inserts every pair",
         Text("abcdeQabcdeRcdeSTeRUVWX"),
         {7},
         {2, 3},
         Join({LitText("abcdeQ"),
               {Match(6, 5)},
               LitText("R"),
               {Match(4, 3)},
               LitText("ST"),
               {Match(7, 2)},
               LitText("UVWX")})},
        // Copies of 7, 6 and 5 equal bytes, nearest last: each measured candidate costs two
        // units, so the budget decides how far back the longer ones are found.
        {"short candidates, level 1",
         Text("abcdefg1abcdef2abcde3abcdefghZYXWVUTS"),
         {1},
         {0},
         Join({LitText("abcdefg1"),
               {Match(8, 6)},
               LitText("2"),
               {Match(7, 5)},
               LitText("3"),
               {Match(6, 5), Match(21, 2)},
               LitText("hZYXWVUTS")})},
        {"short candidates, level 3",
         Text("abcdefg1abcdef2abcde3abcdefghZYXWVUTS"),
         {3},
         {0},
         Join({LitText("abcdefg1"),
               {Match(8, 6)},
               LitText("2"),
               {Match(7, 5)},
               LitText("3"),
               {Match(13, 6)},
               LitText("ghZYXWVUTS")})},
        {"short candidates, level 7",
         Text("abcdefg1abcdef2abcde3abcdefghZYXWVUTS"),
         {7, 255},
         {0},
         Join({LitText("abcdefg1"),
               {Match(8, 6)},
               LitText("2"),
               {Match(7, 5)},
               LitText("3"),
               {Match(21, 7)},
               LitText("hZYXWVUTS")})},
        {"57 matched bytes end the search",
         early,
         {7, 255},
         {0},
         Join({blockLiterals,
               LitText("!"),
               {Match(101, 58)},
               LitText("#"),
               {Match(59, 58), Match(160, 42)},
               LitText("QRSTUVWZ")})},
    };
    for (const TokenCase& c : cases) {
        for (uint32_t level : c.levels) {
            for (uint32_t mode : c.modes) {
                SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(level) + " mode " +
                             std::to_string(mode));
                const Bytes out = CompressWhole(c.input, ModeFlags(mode), level);
                // Tokens are compared in encoded form, so another choice of match shows up as
                // different bytes even where both would decode to the same input.
                EXPECT_EQ(out, EncodeTokens(c.tokens));
                // Once the bytes are equal, this also proves that the tokens listed by hand really
                // spell the input.
                EXPECT_EQ(DecodeStreams(out, false, c.input.size()).data, c.input);
            }
        }
    }
}

TEST(CompressFormat, LevelIsTakenModulo256) {
    const Bytes input = MixedText(20000, 3);
    // 259 modulo 256 is 3, so both calls search with the same budget.
    EXPECT_EQ(CompressWhole(input, ModeFlags(2), 256 + 3), CompressWhole(input, ModeFlags(2), 3));
    // Shows that the level matters for this input; otherwise the check above would also pass if
    // the level were ignored.
    EXPECT_NE(CompressWhole(input, ModeFlags(2), 0), CompressWhole(input, ModeFlags(2), 3));
}

}  // namespace
}  // namespace qortest
