// qor_digest: prints one checksum line per file, level, mode and calling pattern of everything
// the compressor produces (output bytes, statuses, and how the caller's variables move), so that
// two builds of the codec can be compared line by line (see compare_output.sh).
//
// Usage: qor_digest [directory]   (directory defaults to the test corpus, where there is one,
// else the generated inputs)
//
// Patterns: the whole file in one call; 16384-byte sources into 20480-byte destinations with
// CF_KEEP_HISTORY (the file jobs' stream form); irregular sources into 16..40-byte destinations;
// and one call with CF_STOP_WHEN_FULL into a destination of a third of the file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "digest_support.h"
#include "qor/codec.h"

namespace {

// Streams `in` through one history; sourceStep/destinationStep give the size of each new piece.
template <class SourceStep, class DestinationStep>
uint64_t Stream(const std::vector<uint8_t>& in, CompressionHistory* h, uint32_t flags,
                uint32_t level, SourceStep sourceStep, DestinationStep destinationStep) {
    Digest d;
    InitCompressionHistory(h);
    std::vector<uint8_t> out(in.size() + in.size() / 2 + 4096);
    size_t given = 0, written = 0;
    const uint8_t* s = in.data();
    uint32_t sc = 0;
    uint8_t* dst = out.data();
    uint32_t dc = 0;
    bool needSource = true, needDestination = true;
    for (int guard = 0; guard < 50'000'000; ++guard) {
        if (needSource) {
            const size_t n = std::min(in.size() - given, sourceStep());
            s = in.data() + given;
            sc = static_cast<uint32_t>(n);
            given += n;
        }
        if (needDestination) {
            const size_t n = std::min(out.size() - written, destinationStep());
            dst = out.data() + written;
            dc = static_cast<uint32_t>(n);
        }
        const uint8_t* const s0 = s;
        uint8_t* const d0 = dst;
        const uint32_t f = flags | (given == in.size() ? CF_END_OF_INPUT : 0);
        const CodecStatus st = CompressBuffer(&s, &dst, &sc, &dc, h, f, level);
        d.Add(st);
        d.Add(static_cast<uint64_t>(s - s0));
        d.Add(sc);
        d.Add(static_cast<uint64_t>(dst - d0));
        d.Add(dc);
        if (st == 0) break;
        needSource = (st & CS_SOURCE_EMPTY) != 0;
        needDestination = (st & (CS_DESTINATION_FULL | CS_STREAM_END)) != 0;
        if (needDestination) written = static_cast<size_t>(dst - out.data());
        if (st & CS_STREAM_END) {
            // With CF_STOP_WHEN_FULL the stream ends early; record where the source stood.
            d.Add(static_cast<uint64_t>(s - in.data()));
            break;
        }
    }
    d.Add(out.data(), written);
    d.Add(written);
    return d.value;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<qor_inputs::NamedInput> inputs = DigestInputs(argc > 1 ? argv[1] : "");
    auto* h = static_cast<CompressionHistory*>(std::malloc(CompressionHistorySize()));
    const uint32_t levels[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 255};
    for (const auto& [name, in] : inputs) {
        for (uint32_t level : levels) {
            for (uint32_t mode = 0; mode < 4; ++mode) {
                const uint32_t flags = mode << CF_MODE_SHIFT;
                const size_t whole = in.size(), wide = in.size() + in.size() / 2 + 4096;
                uint32_t rng = 12345 + level * 4 + mode;
                auto next = [&rng] { return rng = rng * 1103515245u + 12345u, rng >> 16; };
                const uint64_t a = Stream(
                    in, h, flags, level, [&] { return whole; }, [&] { return wide; });
                const uint64_t b = Stream(
                    in, h, flags | CF_KEEP_HISTORY, level, [] { return size_t{16384}; },
                    [] { return size_t{20480}; });
                const uint64_t c = Stream(
                    in, h, flags, level, [&] { return size_t{next() % 6000}; },
                    [&] { return size_t{16 + next() % 25}; });
                const uint64_t e = Stream(
                    in, h, flags | CF_STOP_WHEN_FULL, level, [&] { return whole; },
                    [&] { return std::max<size_t>(16, whole / 3); });
                std::printf("%s %u %u %016llx %016llx %016llx %016llx\n", name.c_str(), level, mode,
                            (unsigned long long)a, (unsigned long long)b, (unsigned long long)c,
                            (unsigned long long)e);
            }
        }
    }
    std::free(h);
    return 0;
}
