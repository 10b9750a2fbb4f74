// Deterministic inputs that look like what the codec meets in files: word-structured text, tables
// of rows, binary records, runs, incompressible bytes and mixtures of them with repeats at every
// distance. The golden output table is taken over these bytes, so the generator must never
// change what it produces: add a new kind or a new variant instead of altering an existing one.
#ifndef QOR_TESTS_GENERATED_INPUTS_H
#define QOR_TESTS_GENERATED_INPUTS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qor_inputs {

using Bytes = std::vector<uint8_t>;

enum class InputKind {
    Text,     // English-like words with a skewed vocabulary, sentences, lines and paragraphs
    Table,    // text rows of a table: counting ids, few distinct names, dates and prices
    Records,  // fixed-size binary records: little-endian counters and small fields
    Runs,     // runs of one byte or a short pattern, with a few literal bytes between them
    Noise,    // bytes with no structure, which the codec cannot compress
    Mixture   // pieces of all the others and copies of earlier bytes near the window's edge
};

const char* KindName(InputKind kind);

// Exactly `size` bytes of the kind; the same kind, size and variant always give the same bytes.
Bytes GenerateInput(InputKind kind, size_t size, uint64_t variant = 1);

struct NamedInput {
    std::string name;  // kind and size, e.g. "text-2047"
    Bytes data;
};

// The inputs the golden table and the generated-data tests use: every kind at 2047, 4096, 16384
// and 20480 bytes (one window, two windows, one file-job source, one file-job destination),
// mixtures one byte either side of those sizes and one of several sources' length, the empty
// input and a three-byte one, in that order.
std::vector<NamedInput> StandardInputs();

// Small deterministic random numbers for the generator and the tests built on it (SplitMix64).
class InputRandom {
public:
    explicit InputRandom(uint64_t start) : state_(start) {}
    uint64_t Next();
    // 0 to n - 1 (0 when n is 0).
    uint32_t Below(uint32_t n) { return n ? static_cast<uint32_t>(Next() % n) : 0; }
    bool Percent(uint32_t p) { return Below(100) < p; }

private:
    uint64_t state_;
};

}  // namespace qor_inputs

#endif  // QOR_TESTS_GENERATED_INPUTS_H
