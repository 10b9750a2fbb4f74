// The chained search of every level and mode, worked out plainly and slowly beside the real
// encoder, and compared with it token by token on generated inputs compressed in one call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_data.h"
#include "test_token_writer.h"

namespace qortest {
namespace {

// A whole input in one call: the search runs once over all of it, at positions 0 to n - 5.
// Positions are input offsets here; the tables hold offsets, kNone for an empty bucket, and
// `previous` keeps for every inserted offset the bucket's head before it, which is what a
// chain walk reads.
class ChainSearchModel {
public:
    ChainSearchModel(const Bytes& in, uint32_t level, uint32_t mode)
        : in_(in),
          budget_(level % 256),
          mode_(mode),
          heads_(2003, kNone),
          previous_(in.size(), kNone) {}

    std::vector<Token> Tokens() {
        std::vector<Token> tokens;
        const size_t n = in_.size();
        const size_t limit = n >= 4 ? n - 4 : 0;
        size_t r = 0;
        while (r < limit) {
            const int64_t head = Insert(r);
            Choice match;
            if (FindFirstCandidate(r, head, &match.offset)) match = Grow(r, match.offset);
            if (match.length == 0) {
                tokens.push_back(Lit(in_[r]));
                ++r;
                continue;
            }
            InsertCovered(r, match);
            tokens.push_back(
                Match(static_cast<uint32_t>(match.offset), static_cast<uint32_t>(match.length)));
            r += match.length;
        }
        for (; r < n; ++r) tokens.push_back(Lit(in_[r]));
        return tokens;
    }

private:
    static constexpr int64_t kNone = -1;
    static constexpr size_t kWindow = 2047;

    struct Choice {
        size_t offset = 0;
        size_t length = 0;  // 0: no match
    };

    // Enters offset r in its bucket and returns the bucket's previous head.
    int64_t Insert(size_t r) {
        const size_t bucket = (256u * in_[r] + in_[r + 1]) % 2003;
        const int64_t head = heads_[bucket];
        heads_[bucket] = static_cast<int64_t>(r);
        previous_[r] = head;
        return head;
    }

    // The distance from r to a stored offset, or 0 when it lies outside the window.
    static size_t Distance(size_t r, int64_t stored) {
        if (stored == kNone || r - static_cast<size_t>(stored) > kWindow) return 0;
        return r - static_cast<size_t>(stored);
    }

    // The next older candidate on the chain of the candidate at distance d from r.
    size_t Older(size_t r, size_t d) const { return Distance(r, previous_[r - d]); }

    bool Agree(size_t r, size_t d, size_t count) const {
        for (size_t k = 0; k < count; ++k)
            if (in_[r + k] != in_[r + k - d]) return false;
        return true;
    }

    // The head, then at most `budget_` older candidates, until one agrees on two bytes.
    bool FindFirstCandidate(size_t r, int64_t head, size_t* distance) const {
        size_t d = Distance(r, head);
        if (d == 0) return false;
        for (uint32_t failed = 0; !Agree(r, d, 2); ++failed) {
            if (failed == budget_) return false;
            d = Older(r, d);
            if (d == 0) return false;
        }
        *distance = d;
        return true;
    }

    // The longest match among the candidates the budget reaches, nearest first.
    Choice Grow(size_t r, size_t d0) const {
        // Three-byte phase: from the first candidate back, the first that agrees on three.
        size_t d = d0;
        for (uint32_t left = budget_;;) {
            if (Agree(r, d, 3)) break;
            d = Older(r, d);
            if (left == 0 || d == 0) return {d0, 2};
            --left;
        }
        // Longer phase.
        Choice best{d, 3};
        for (uint32_t left = budget_;;) {
            if (Agree(r, d, 4)) {
                const size_t length = Measure(r, d, &left);
                if (length > best.length) best = {d, length};
                if (left == 0) return best;
                --left;
            }
            if (left == 0) return best;
            d = Older(r, d);
            if (d == 0) return best;
            --left;
        }
    }

    // The length of a candidate that agrees on four bytes: the fifth, then pairs up to the end
    // of the input (an odd last byte is not compared). Matching 26 pairs while more than 25 were
    // there to compare ends the search after this candidate (*left := 0).
    size_t Measure(size_t r, size_t d, uint32_t* left) const {
        if (in_[r + 4] != in_[r + 4 - d]) return 4;
        size_t p = r + 5;
        const size_t pairs = (in_.size() - p) / 2;
        for (size_t matched = 0; matched < pairs; ++matched) {
            if (in_[p] != in_[p - d]) break;
            if (in_[p + 1] != in_[p + 1 - d]) {
                ++p;
                break;
            }
            p += 2;
            if (matched + 1 == 26 && pairs > 25) *left = 0;
        }
        return p - r;
    }

    // Mode 0 inserts nothing of a match, mode 1 its last position, modes 2 and 3 every position
    // after the first (only the last for a match of 2 bytes or at offset 1). A position whose
    // pair reaches past the input is not inserted: nothing is searched after it in one call.
    void InsertCovered(size_t r, const Choice& match) {
        const size_t last = r + match.length - 1;
        size_t from = last + 1;
        if (mode_ == 1 || (mode_ >= 2 && (match.length == 2 || match.offset == 1)))
            from = last;
        else if (mode_ >= 2)
            from = r + 1;
        for (size_t q = from; q <= last && q + 1 < in_.size(); ++q) Insert(q);
    }

    const Bytes& in_;
    const uint32_t budget_;
    const uint32_t mode_;
    std::vector<int64_t> heads_;
    std::vector<int64_t> previous_;
};

// The tokens of one stream, read back from the bytes as the format defines them.
std::vector<Token> ReadTokens(const Bytes& stream, bool* ended) {
    size_t bit = 0;
    auto take = [&](unsigned count) {
        uint32_t value = 0;
        for (unsigned k = 0; k < count; ++k, ++bit) {
            const size_t byte = bit / 8;
            const uint32_t b = byte < stream.size() ? (stream[byte] >> (7 - bit % 8)) & 1 : 0;
            value = value << 1 | b;
        }
        return value;
    };
    std::vector<Token> tokens;
    *ended = false;
    while (bit < 8 * stream.size()) {
        if (take(1) == 0) {
            tokens.push_back(Lit(static_cast<uint8_t>(take(8))));
            continue;
        }
        const uint32_t offset = take(1) ? take(7) : take(11);
        if (offset == 0) {
            *ended = true;
            break;
        }
        uint32_t length = 2 + take(2);
        if (length == 5) {
            length += take(2);
            if (length == 8)
                for (uint32_t group = 15; group == 15;) length += group = take(4);
        }
        tokens.push_back(Match(offset, length));
    }
    return tokens;
}

std::string Describe(const Token& t) {
    return t.offset == 0
               ? "literal " + std::to_string(t.value)
               : "match offset " + std::to_string(t.offset) + " length " + std::to_string(t.value);
}

// Compares token by token; the first difference is named with its input position.
void ExpectSameTokens(const std::vector<Token>& expected, const std::vector<Token>& actual) {
    size_t position = 0;
    for (size_t i = 0; i < std::min(expected.size(), actual.size()); ++i) {
        if (expected[i].offset != actual[i].offset || expected[i].value != actual[i].value) {
            ADD_FAILURE() << "token " << i << " at input position " << position
                          << ": the model has " << Describe(expected[i]) << ", the encoder "
                          << Describe(actual[i]);
            return;
        }
        position += expected[i].offset ? expected[i].value : 1;
    }
    EXPECT_EQ(expected.size(), actual.size())
        << "token counts differ after input position " << position;
}

// Every generated input: many candidates per bucket (tables, records, runs), long matches
// (mixtures), none at all (noise), and inputs of one window, two, and several.
TEST(CompressChainModel, EncoderTakesTheModelsTokensAtEveryLevelAndMode) {
    const uint32_t levels[] = {0, 1, 2, 3, 5, 9, 40, 255, 256 + 7};
    for (const auto& input : qor_inputs::StandardInputs()) {
        for (uint32_t level : levels) {
            for (uint32_t mode = 0; mode < 4; ++mode) {
                SCOPED_TRACE(input.name + " level " + std::to_string(level) + " mode " +
                             std::to_string(mode));
                const Bytes out = CompressWhole(input.data, ModeFlags(mode), level);
                bool ended = false;
                const std::vector<Token> actual = ReadTokens(out, &ended);
                EXPECT_TRUE(ended);
                ExpectSameTokens(ChainSearchModel(input.data, level, mode).Tokens(), actual);
                if (HasFailure()) return;  // one named case is enough to go on from
            }
        }
    }
}

}  // namespace
}  // namespace qortest
