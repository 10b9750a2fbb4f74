// Builds expected compressed bytes from a list of tokens, bit by bit, independently of the
// compressor's word-at-a-time writer.
#ifndef QOR_TEST_TOKEN_WRITER_H
#define QOR_TEST_TOKEN_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

namespace qortest {

struct Token {
    uint32_t offset;  // 0: literal
    uint32_t value;   // the byte of a literal, the length of a match
};

inline Token Lit(uint8_t byte) { return {0, byte}; }
inline Token Match(uint32_t offset, uint32_t length) { return {offset, length}; }

class TokenWriter {
public:
    void Literal(uint8_t byte) {
        Bits(0, 1);
        Bits(byte, 8);
    }
    void Literals(const std::string& text) {
        for (char c : text) Literal(static_cast<uint8_t>(c));
    }
    void Match(uint32_t offset, uint32_t length) {
        if (offset < 128) {
            Bits(3, 2);
            Bits(offset, 7);
        } else {
            Bits(2, 2);
            Bits(offset, 11);
        }
        if (length <= 4) {
            Bits(length - 2, 2);
        } else if (length <= 7) {
            Bits(3, 2);
            Bits(length - 5, 2);
        } else {
            Bits(15, 4);
            uint32_t rest = length - 8;
            while (rest >= 15) {
                Bits(15, 4);
                rest -= 15;
            }
            Bits(rest, 4);
        }
    }
    void Add(const Token& t) {
        if (t.offset == 0)
            Literal(static_cast<uint8_t>(t.value));
        else
            Match(t.offset, t.value);
    }
    // End marker and zero padding to the byte boundary.
    void End() {
        Bits(3, 2);
        Bits(0, 7);
        while (bitCount_ % 8) Bits(0, 1);
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    void Bits(uint32_t value, unsigned n) {
        for (unsigned i = n; i-- > 0;) {
            if (bitCount_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bitCount_ % 8));
            ++bitCount_;
        }
    }
    std::vector<uint8_t> bytes_;
    size_t bitCount_ = 0;
};

// One stream of the given tokens.
inline std::vector<uint8_t> EncodeTokens(const std::vector<Token>& tokens) {
    TokenWriter w;
    for (const Token& t : tokens) w.Add(t);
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
