/*
 * Produces repeatable test inputs from a seeded generator: text, a table, binary records, runs,
 * noise and a mixture of these. GenerateInput derives the seed from kind and variant, Generate
 * picks the writer for the kind, and each writer appends until the size is reached, after which
 * the surplus is cut. The order and number of random draws decide the later bytes, so an added,
 * dropped or reordered draw changes the inputs and with them the golden digests.
 */
#include "generated_inputs.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace qor_inputs {

// Steps the state by a fixed odd constant and mixes a copy of it, as SplitMix64 does. The sequence
// relies on the products wrapping at 64 bits.
uint64_t InputRandom::Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

namespace {

void Append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// Decimal digits of n, at least `width` of them (leading zeros).
void AppendNumber(Bytes& out, uint32_t n, int width = 1) {
    // Ten digits hold the largest 32-bit value, 4294967295. They come out lowest first and are
    // written back to front: n = 7 with width 2 gives 07, and n = 0 still gives one digit.
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n);
    for (int i = count; i < width; ++i) out.push_back('0');
    while (count) out.push_back(static_cast<uint8_t>(digits[--count]));
}

// A rank from 0 to n - 1 skewed towards 0, as word frequencies are: the cube of a uniform value.
uint32_t SkewedRank(InputRandom& random, uint32_t n) {
    // u is at most 1023, so its cube is below 2^30 and the shift yields less than n; the product
    // fits in 64 bits. With n = 600, u = 512 gives rank 75, so about half of the draws fall in the
    // first eighth.
    const uint64_t u = random.Below(1024);
    return static_cast<uint32_t>(u * u * u * n >> 30);
}

// Words built from syllables, as English words are, after a dozen very common short ones.
std::vector<std::string> Vocabulary(InputRandom& random, size_t count) {
    static constexpr std::array<std::string_view, 20> kOnsets = {
        "",  "b", "c", "d", "f",  "g",  "h", "l",  "m",  "n",
        "p", "r", "s", "t", "th", "st", "w", "ch", "br", "tr"};
    static constexpr std::array<std::string_view, 8> kVowels = {"a", "e",  "i",  "o",
                                                                "u", "ea", "ou", "ai"};
    static constexpr std::array<std::string_view, 10> kCodas = {"",  "",   "n",  "r",  "s",
                                                                "t", "nd", "ng", "ll", "ck"};
    static constexpr std::array<std::string_view, 12> kCommon = {
        "the", "of", "and", "to", "a", "in", "is", "that", "it", "was", "for", "on"};
    std::vector<std::string> words(kCommon.begin(), kCommon.end());
    while (words.size() < count) {
        std::string word;
        // One to three syllables, two being the likeliest. The vowel is never empty, so neither is
        // the word, and Text may change its first letter.
        for (uint32_t n = 1 + random.Below(2) + random.Below(2); n--;) {
            word += kOnsets[random.Below(kOnsets.size())];
            word += kVowels[random.Below(kVowels.size())];
            word += kCodas[random.Below(kCodas.size())];
        }
        words.push_back(word);
    }
    return words;
}

void Text(InputRandom& random, Bytes& out, size_t size) {
    const std::vector<std::string> words = Vocabulary(random, 600);
    size_t column = 0, sentences = 0;
    while (out.size() < size) {
        const uint32_t length = 4 + random.Below(18);
        for (uint32_t w = 0; w < length && out.size() < size; ++w) {
            std::string word = words[SkewedRank(random, static_cast<uint32_t>(words.size()))];
            if (w == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
            if (random.Percent(3)) word = std::to_string(random.Below(2000));
            const char* end = w + 1 == length     ? (random.Percent(85) ? "." : "?")
                              : random.Percent(8) ? ","
                                                  : "";
            word += end;
            // Lines of at most 72 columns, as in a plain-text book.
            if (column + word.size() + 1 > 72) {
                out.push_back('\n');
                column = 0;
            } else if (column) {
                out.push_back(' ');
                ++column;
            }
            Append(out, word);
            column += word.size();
        }
        // The divisor, 3 to 8, is drawn anew after each sentence, so paragraphs vary in length and
        // the first two sentences never end one.
        if (++sentences % (3 + random.Below(6)) == 0) {
            Append(out, "\n\n");
            column = 0;
        }
    }
}

void Table(InputRandom& random, Bytes& out, size_t size) {
    static constexpr std::array<std::string_view, 10> kNames = {
        "Anders", "Berit", "Carmen",  "Dmitri", "Eleni",
        "Farid",  "Greta", "Hiroshi", "Ines",   "Jonas"};
    static constexpr std::array<std::string_view, 5> kCities = {"Lisbon", "Oslo", "Tallinn", "Graz",
                                                                "Porto"};
    Append(out, "id;name;city;date;quantity;price\n");
    uint32_t id = 10000 + random.Below(5000), day = random.Below(300);
    while (out.size() < size) {
        id += 1 + (random.Percent(10) ? random.Below(5) : 0);
        if (random.Percent(30)) ++day;
        AppendNumber(out, id, 6);
        out.push_back(';');
        Append(out, kNames[SkewedRank(random, kNames.size())]);
        out.push_back(';');
        Append(out, kCities[random.Below(kCities.size())]);
        Append(out, ";2024-");
        // Months count 28 days, so each date exists in the calendar, and they wrap after twelve
        // within the same year: day 340 gives 2024-01-05.
        AppendNumber(out, 1 + day / 28 % 12, 2);
        out.push_back('-');
        AppendNumber(out, 1 + day % 28, 2);
        out.push_back(';');
        AppendNumber(out, 1 + SkewedRank(random, 40));
        out.push_back(';');
        AppendNumber(out, random.Below(500));
        out.push_back('.');
        AppendNumber(out, random.Percent(50) ? 0 : random.Below(100), 2);
        out.push_back('\n');
    }
}

void Records(InputRandom& random, Bytes& out, size_t size) {
    // 24-byte records: counter, time stamp, kind, flags, a small value, a float-like field.
    uint32_t counter = random.Below(1000), stamp = 0x5F000000u + random.Below(1 << 20);
    while (out.size() < size) {
        auto put32 = [&out](uint32_t v) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        put32(counter++);
        stamp += 1 + random.Below(60);
        put32(stamp);
        out.push_back(static_cast<uint8_t>(SkewedRank(random, 8)));
        out.push_back(random.Percent(90) ? 0 : static_cast<uint8_t>(random.Next()));
        out.push_back(0);
        out.push_back(0);
        put32(random.Percent(70) ? SkewedRank(random, 100) : random.Below(1 << 16));
        // The 12 random bits land in bits 11 to 22, the top of a float's fraction, so the field
        // reads as a number from 1 to just under 2 with its low bits clear.
        put32(0x3F800000u + (random.Below(1 << 12) << 11));
        put32(0);
    }
}

void Runs(InputRandom& random, Bytes& out, size_t size) {
    while (out.size() < size) {
        const uint32_t length = 1 + (random.Percent(20) ? random.Below(400) : random.Below(40));
        // Of 100 picks, 40 give zeros, 10 give 0xFF, 25 repeat one random byte and 25 repeat a
        // pattern of two to four bytes.
        const uint32_t pick = random.Below(100);
        if (pick < 40) {
            out.insert(out.end(), length, 0);
        } else if (pick < 50) {
            out.insert(out.end(), length, 0xFF);
        } else if (pick < 75) {
            out.insert(out.end(), length, static_cast<uint8_t>(random.Next()));
        } else {
            uint8_t pattern[4];
            const uint32_t period = 2 + random.Below(3);
            for (auto& b : pattern) b = static_cast<uint8_t>(random.Next());
            for (uint32_t i = 0; i < length; ++i) out.push_back(pattern[i % period]);
        }
        for (uint32_t n = random.Below(4); n--;) out.push_back(static_cast<uint8_t>(random.Next()));
    }
}

void Noise(InputRandom& random, Bytes& out, size_t size) {
    while (out.size() < size) out.push_back(static_cast<uint8_t>(random.Next() >> 24));
}

void Generate(InputKind kind, InputRandom& random, Bytes& out, size_t size);

// Pieces of every other kind, and copies of earlier bytes at distances around the window's
// length, sometimes with a changed byte: matches that just reach, just miss, or end early.
void Mixture(InputRandom& random, Bytes& out, size_t size) {
    static constexpr std::array<uint32_t, 8> kDistances = {1, 2, 127, 128, 2046, 2047, 2048, 3000};
    while (out.size() < size) {
        if (out.size() > 16 && random.Percent(35)) {
            const uint32_t pick = random.Below(kDistances.size() + 2);
            uint32_t distance =
                pick < kDistances.size() ? kDistances[pick] : 1 + random.Below(2047);
            // Keeps the read index from going below the start while little has been written.
            distance = std::min<uint32_t>(distance, static_cast<uint32_t>(out.size()));
            const uint32_t length = 2 + SkewedRank(random, 300);
            for (uint32_t i = 0; i < length; ++i) {
                // Read from the growing output, so a distance shorter than the length repeats what
                // was just copied, changed bytes included: distance 1 gives a run of the last
                // byte.
                const uint8_t b = out[out.size() - distance];
                out.push_back(random.Percent(1) ? static_cast<uint8_t>(b ^ 0x20) : b);
            }
        } else {
            // Relies on the other five kinds having the enum values 0 to 4, so that Mixture isn't
            // drawn and can't nest.
            const auto kind = static_cast<InputKind>(random.Below(5));
            Bytes piece;
            // Its own generator, so the number of draws a piece makes doesn't affect what follows
            // it.
            InputRandom pieceRandom(random.Next());
            Generate(kind, pieceRandom, piece, 64 + random.Below(3000));
            out.insert(out.end(), piece.begin(), piece.end());
        }
    }
}

void Generate(InputKind kind, InputRandom& random, Bytes& out, size_t size) {
    switch (kind) {
        case InputKind::Text:
            Text(random, out, size);
            break;
        case InputKind::Table:
            Table(random, out, size);
            break;
        case InputKind::Records:
            Records(random, out, size);
            break;
        case InputKind::Runs:
            Runs(random, out, size);
            break;
        case InputKind::Noise:
            Noise(random, out, size);
            break;
        case InputKind::Mixture:
            Mixture(random, out, size);
            break;
    }
    // Only cuts, since each writer goes on until the size is reached; for size 0 it removes the
    // heading that Table writes before its loop.
    out.resize(size);
}

}  // namespace

const char* KindName(InputKind kind) {
    switch (kind) {
        case InputKind::Text:
            return "text";
        case InputKind::Table:
            return "table";
        case InputKind::Records:
            return "records";
        case InputKind::Runs:
            return "runs";
        case InputKind::Noise:
            return "noise";
        case InputKind::Mixture:
            return "mixture";
    }
    return "?";
}

Bytes GenerateInput(InputKind kind, size_t size, uint64_t variant) {
    // The size isn't part of the seed, so of two inputs of one kind and variant the shorter is the
    // start of the longer: text-3 is the first three bytes of text-2047.
    InputRandom random(variant * 0x2545F4914F6CDD1Dull + static_cast<uint64_t>(kind));
    Bytes out;
    out.reserve(size + 4096);
    Generate(kind, random, out, size);
    return out;
}

// Gives 31 inputs: 24 from the grid, five more mixtures and two very short texts. The names must
// differ, as the golden rows and the job files are keyed by them.
std::vector<NamedInput> StandardInputs() {
    std::vector<NamedInput> inputs;
    auto add = [&inputs](InputKind kind, size_t size) {
        inputs.push_back(
            {std::string(KindName(kind)) + "-" + std::to_string(size), GenerateInput(kind, size)});
    };
    for (InputKind kind : {InputKind::Text, InputKind::Table, InputKind::Records, InputKind::Runs,
                           InputKind::Noise, InputKind::Mixture})
        for (size_t size : {2047, 4096, 16384, 20480}) add(kind, size);
    for (size_t size : {2048, 4095, 16385, 20479, 70000}) add(InputKind::Mixture, size);
    add(InputKind::Text, 0);
    add(InputKind::Text, 3);
    return inputs;
}

}  // namespace qor_inputs
