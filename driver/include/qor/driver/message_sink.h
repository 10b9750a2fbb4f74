// The channel through which CFileCodec hands its lines to whatever stands for the view.
#ifndef QOR_DRIVER_MESSAGE_SINK_H
#define QOR_DRIVER_MESSAGE_SINK_H

#include <cstdint>

// Message number sent for every line (the first user message, 1024, plus 100).
inline constexpr unsigned WM_CODEC_MESSAGE = 1124;

// Receiver of the codec's lines. CFileCodec calls OnCodecMessage synchronously, once per line,
// with its message number and both parameters 0, after placing the line in its message buffer.
// The receiver reads CFileCodec::MessageText() during the call and must copy the text before
// returning: the buffer is overwritten by the next line. The return value is ignored (views
// answer 0).
class ICodecMessageSink {
public:
    virtual ~ICodecMessageSink() = default;
    virtual long OnCodecMessage(unsigned messageId, uintptr_t wParam, intptr_t lParam) = 0;
};

#endif  // QOR_DRIVER_MESSAGE_SINK_H
