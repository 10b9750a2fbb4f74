// Reads arbitrary bytes as a ".qor" file through qor/file.h, in every form, with and without
// reading to the end, through read pieces and output buffers of sizes drawn from the input. The
// reader must return a result for anything, write only inside each output buffer (each an
// exact-size heap block), and never give more data after an error.
#include <qor/file.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz_split_input.h"

namespace {

struct Source {
    const uint8_t* data;
    size_t size;
    size_t next;
    qor_fuzz::Splits* splits;
};

ptrdiff_t Read(void* user, uint8_t* buffer, size_t size) {
    auto* source = static_cast<Source*>(user);
    size_t n = std::min({size, source->splits->Next(), source->size - source->next});
    std::memcpy(buffer, source->data + source->next, n);
    source->next += n;
    return static_cast<ptrdiff_t>(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int form = data[0] % 3;
    const uint32_t flags = (data[0] >> 2) & QF_READ_TO_END;
    qor_fuzz::Splits readSplits(data[1], data[1] >> 6, 1);
    qor_fuzz::Splits outputSplits(data[2], data[2] >> 6, 0);
    Source source{data + 3, size - 3, 0, &readSplits};

    QorFileReader* reader = nullptr;
    if (QorFileReaderOpen(&reader, form, flags, Read, &source) != QF_OK) std::abort();
    uint64_t total = 0;
    for (;;) {
        const size_t room = outputSplits.Next();
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[room ? room : 1]);
        size_t taken = 0;
        const int result = QorFileRead(reader, buffer.get(), room, &taken);
        if (taken > room || (result != QF_OK && taken != 0)) std::abort();
        total += taken;
        if (result != QF_OK) {
            // An error stays, and gives nothing more.
            if (QorFileRead(reader, buffer.get(), room, &taken) != result || taken != 0) {
                std::abort();
            }
            break;
        }
        if (taken == 0 && room > 0) break;
    }
    QorFileReaderInfo info;
    QorFileReaderGetInfo(reader, &info);
    if (info.outputBytes != total || info.checkedFiles > info.files) std::abort();
    QorFileReaderClose(reader);
    return 0;
}
