// Builds expected compressed bytes from a list of tokens, bit by bit, independently of the
// compressor's word-at-a-time writer.
#ifndef QOR_TEST_TOKEN_WRITER_H
#define QOR_TEST_TOKEN_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

#include "test_bit_writer.h"

namespace qortest {

struct Token {
    uint32_t offset;  // 0: literal
    uint32_t value;   // the byte of a literal, the length of a match
};

inline Token Lit(uint8_t byte) { return {0, byte}; }
inline Token Match(uint32_t offset, uint32_t length) { return {offset, length}; }

// One stream of the given tokens.
inline std::vector<uint8_t> EncodeTokens(const std::vector<Token>& tokens) {
    qor_test::BitWriter w;
    for (const Token& t : tokens) {
        if (t.offset == 0)
            w.Literal(static_cast<uint8_t>(t.value));
        else
            w.Match(t.offset, t.value);
    }
    w.End();
    return w.bytes();
}

// Literal tokens for each character of text.
inline std::vector<Token> LitText(const std::string& text) {
    std::vector<Token> tokens;
    for (char c : text) tokens.push_back(Lit(static_cast<uint8_t>(c)));
    return tokens;
}

}  // namespace qortest

#endif
