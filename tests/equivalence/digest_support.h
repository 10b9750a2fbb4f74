// What the digest programs share: the running checksum they print and the inputs they read.
#ifndef QOR_TESTS_DIGEST_SUPPORT_H
#define QOR_TESTS_DIGEST_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "corpus.h"
#include "generated_inputs.h"

// A 64-bit FNV-1a checksum over everything added to it.
struct Digest {
    uint64_t value = 1469598103934665603ull;
    void Add(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; ++i) value = (value ^ p[i]) * 1099511628211ull;
    }
    void Add(uint64_t v) { Add(&v, sizeof v); }
};

// The regular files of the folder named on the command line (empty: the corpus), sorted by name
// so that two builds print the same order; the generated inputs where there is no such folder.
inline std::vector<qor_inputs::NamedInput> DigestInputs(const std::string& folder) {
    if (folder.empty()) {
        if (qor_inputs::HaveCorpus()) return qor_inputs::CorpusFiles();
        return qor_inputs::StandardInputs();
    }
    return qor_inputs::FilesIn(folder);
}

#endif
