// Receives the driver's lines in place of the desktop program's log view.
#pragma once

#include <qor/driver/file_codec.h>
#include <qor/driver/message_sink.h>

#include <string>
#include <utility>
#include <vector>

namespace qor_cli {

class LineCollector : public ICodecMessageSink {
public:
    explicit LineCollector(const CFileCodec& codec) : m_codec(codec) {}

    long OnCodecMessage(unsigned, uintptr_t, intptr_t) override {
        m_lines.emplace_back(m_codec.MessageText());
        return 0;
    }

    // The lines received since the last call, which forgets them.
    std::vector<std::string> Take() { return std::exchange(m_lines, {}); }

private:
    const CFileCodec& m_codec;
    std::vector<std::string> m_lines;
};

}  // namespace qor_cli
