// The streaming decompress call: feeds the token decoder from the caller's source pieces or the
// carry area, into the caller's destination or the staging window, and keeps the history.

#include "copy.h"
#include "decompression_history.h"
#include "format.h"
#include "qor/codec.h"
#include "token_decoder.h"

using namespace qor;

namespace {

uint8_t* WindowEnd(DecompressionHistory* record) { return record->window + kStagingWindowSize; }

// A range copy of at most 65535 bytes that touches nothing when it has nothing to copy (the
// caller may pass null buffers with a count of 0).
void Move(uint8_t* to, const uint8_t* from, size_t n) {
    if (n > 0) CopyForward(to, from, static_cast<uint16_t>(n));
}

// Appends n output bytes to the retained history (window start to windowCursor) and keeps its
// last 2047 bytes at the start of the window. The bytes either follow the history directly in
// the window or lie in a caller's buffer.
void KeepHistory(DecompressionHistory* record, const uint8_t* bytes, size_t n) {
    uint8_t* window = record->window;
    const size_t kept = static_cast<size_t>(record->windowCursor - window);
    if (kept + n <= kRetainedHistory) {
        Move(record->windowCursor, bytes, n);
        record->windowCursor = window + kept + n;
        return;
    }
    if (n >= kRetainedHistory) {
        Move(window, bytes + (n - kRetainedHistory), kRetainedHistory);
    } else {
        const size_t fromHistory = kRetainedHistory - n;
        Move(window, record->windowCursor - fromHistory, fromHistory);
        Move(window + fromHistory, bytes, n);
    }
    record->windowCursor = window + kRetainedHistory;
}

// Stored data may only come between streams: nothing carried, staged, pending or decoded.
bool StreamInProgress(const DecompressionHistory* record) {
    return (record->decodeMode & (DM_END_SEEN | DM_COPY_PENDING | DM_FROM_CARRY)) != 0 ||
           record->carryCount != 0 || record->pendingCount != 0 ||
           (record->decoder.stopReason & ~DS_NEED_INPUT) != DS_IDLE;
}

}  // namespace

uint16_t DecompressionHistorySize(void) { return sizeof(DecompressionHistory); }

uint16_t InitDecompressionHistory(DecompressionHistory* history) {
    // The window keeps its bytes; they count as history only up to windowCursor.
    history->decoder.bitOffset = 0;
    history->decoder.signature = kDecompressionSignature;
    history->decoder.stopReason = DS_IDLE;
    history->windowCursor = history->window;
    history->carryCount = 0;
    history->pendingCount = 0;
    history->decodeMode = 0;
    history->savedMask = 0;
    return 1;
}

namespace {

// One call's ranges and progress, shared by its steps. S and K are the caller's source and
// count, D0 and L0 its destination and count (the kept values, where there are any). The
// decoder writes from dstCur up to dstEnd: the caller's destination when decoding directly, the
// window while staging; deliverCur and room are then the caller's cursor and room left.
struct Call {
    DecompressionHistory* h;
    uint32_t flags;
    const uint8_t* S;
    uint32_t K;
    uint8_t* D0;
    uint32_t L0;
    const uint8_t* srcCur;
    const uint8_t* srcEnd;
    uint8_t* dstCur;
    uint8_t* dstEnd;
    uint8_t* stageStart;  // this round's first staged byte in the window
    uint8_t* deliverCur;  // the caller's cursor while staging
    size_t room;          // the caller's room left while staging
    uint8_t* endCursor;   // the caller's cursor when the stream ended in this call
    CodecStatus status;

    bool Staged() const { return (h->decodeMode & DM_STAGED) != 0; }
};

// The call's next step, as the decoder's stop and the record's mode decide it.
enum class Next : uint8_t {
    kDecode,           // run the decoder on the current ranges
    kSourceUsed,       // the source is taken; its undecoded tail goes into the carry area
    kDeliverPartly,    // staged output fills the caller's destination; the rest waits
    kDestinationFull,  // the caller's destination is full
    kEndRead,          // the decoder read the end marker
    kStreamEnd,        // the stream's output is all delivered
    kFinish,           // report the progress
    kCorrupt
};

// Stored data: copied through in pieces and kept as history for the next stream.
Next CopyStored(Call& c) {
    for (uint32_t done = 0; done < c.K;) {
        const uint32_t piece = c.K - done < 65535 ? c.K - done : 65535;
        Move(c.D0 + done, c.S + done, piece);
        done += piece;
    }
    KeepHistory(c.h, c.D0, c.K);
    c.h->decodeMode = DM_STAGED;
    c.srcCur = c.S + c.K;
    c.deliverCur = c.D0 + c.K;
    c.status = CS_SOURCE_EMPTY | CS_DESTINATION_FULL;
    return Next::kFinish;
}

// The decoder reads the carried bytes first, when there are any, with up to 4 new bytes put
// behind them so that a word may span both; otherwise the caller's source.
Next TakeSource(Call& c) {
    DecompressionHistory* const h = c.h;
    h->decodeMode &= ~DM_TAIL_HELD;
    if (h->carryCount > 0) {
        const uint32_t added = c.K < kSourceLookahead ? c.K : kSourceLookahead;
        Move(h->carry + h->carryCount, c.S, added);
        h->decodeMode |= DM_FROM_CARRY;
        c.srcCur = h->carry;
        c.srcEnd = h->carry + h->carryCount + added;
    } else {
        h->decodeMode &= ~DM_FROM_CARRY;
        c.srcCur = c.S;
        c.srcEnd = c.S + c.K;
    }
    return Next::kDecode;
}

// Delivers what earlier calls staged, finishing a cut copy inside the window first, and then
// goes on staging behind the kept history.
Next DeliverStaged(Call& c) {
    DecompressionHistory* const h = c.h;
    size_t pending = h->pendingCount;
    for (;;) {
        if (h->decodeMode & DM_COPY_PENDING) {
            uint8_t* at = h->windowCursor + pending;
            const uint16_t offset = h->decoder.matchOffset;
            if (offset == 0 || offset > static_cast<size_t>(at - h->window)) return Next::kCorrupt;
            const size_t space = static_cast<size_t>(WindowEnd(h) - at);
            const uint32_t n = h->decoder.matchCount < space ? h->decoder.matchCount
                                                             : static_cast<uint32_t>(space);
            CopyMatch(at, offset, n);
            h->decoder.matchCount -= n;
            pending += n;
            if (h->decoder.matchCount == 0) {
                h->decodeMode &= ~DM_COPY_PENDING;
                h->decoder.stopReason |= DS_SOURCE_LOW;  // resume between tokens
            }
        }
        if (c.room <= pending) {
            Move(c.deliverCur, h->windowCursor, c.room);
            c.deliverCur += c.room;
            h->windowCursor += c.room;
            h->pendingCount = static_cast<uint16_t>(pending - c.room);
            c.status = CS_DESTINATION_FULL;
            return Next::kFinish;
        }
        Move(c.deliverCur, h->windowCursor, pending);
        c.deliverCur += pending;
        c.room -= pending;
        h->outputStart = c.deliverCur;
        if (h->decodeMode & DM_END_SEEN) {
            h->windowCursor += pending;
            h->pendingCount = 0;
            return Next::kStreamEnd;
        }
        KeepHistory(h, h->windowCursor, pending);
        h->pendingCount = 0;
        if (!(h->decodeMode & DM_COPY_PENDING)) break;
        pending = 0;
    }
    c.stageStart = c.dstCur = h->windowCursor;
    c.dstEnd = WindowEnd(h);
    return TakeSource(c);
}

// The decoder needs more source. Past the carried bytes it goes on at the same position in the
// caller's source; the rest of a source is decoded in the decoder's tail mode.
Next AfterSourceLow(Call& c, uint8_t reason) {
    DecompressionHistory* const h = c.h;
    if (h->decodeMode & DM_FROM_CARRY) {
        const size_t q = static_cast<size_t>(c.srcCur - h->carry);
        if (q < h->carryCount) {
            h->decodeMode |= DM_TAIL_HELD;
        } else {
            h->decodeMode &= ~(DM_FROM_CARRY | DM_TAIL_HELD);
            c.srcCur = c.S + (q - h->carryCount);
            c.srcEnd = c.S + c.K;
            if (c.K >= kSourceLookahead) return Next::kDecode;
        }
    }
    if ((reason & DS_NEED_INPUT) || c.srcCur == c.srcEnd) return Next::kSourceUsed;
    return Next::kDecode;
}

// A long match reached the end of the range. Decoding directly, the caller's destination is
// full to its last byte and the copy goes on in the window; staging, the window is full: its
// output is delivered when the caller has room for all of it, and the copy goes on behind it.
Next AfterCopyCut(Call& c) {
    DecompressionHistory* const h = c.h;
    h->decodeMode |= DM_COPY_PENDING;
    if (!c.Staged()) {
        KeepHistory(h, h->outputStart, static_cast<size_t>(c.dstEnd - h->outputStart));
        h->pendingCount = 0;
        h->decodeMode |= DM_STAGED;
        c.deliverCur = c.dstEnd;
        c.room = 0;
        return Next::kDestinationFull;
    }
    const size_t staged = static_cast<size_t>(WindowEnd(h) - c.stageStart);
    if (c.room <= staged) return Next::kDeliverPartly;
    Move(c.deliverCur, c.stageStart, staged);
    c.deliverCur += staged;
    c.room -= staged;
    h->outputStart = c.deliverCur;
    KeepHistory(h, c.stageStart, staged);
    c.stageStart = c.dstCur = h->windowCursor;
    h->decodeMode &= ~DM_COPY_PENDING;
    return Next::kDecode;
}

// Under 16 bytes of room left. Staging, a nearly full window that fits into the caller's room
// is delivered, and decoding goes on directly behind it: at least 2050 bytes of output then lie
// behind the cursor in the caller's destination. Decoding directly, staging starts.
Next AfterDestinationLow(Call& c) {
    DecompressionHistory* const h = c.h;
    if (c.Staged()) {
        const size_t n = static_cast<size_t>(c.dstCur - c.stageStart);
        if (n > c.room) return Next::kDeliverPartly;
        Move(c.deliverCur, c.stageStart, n);
        h->outputStart = c.deliverCur;
        c.dstCur = c.deliverCur + n;
        c.dstEnd = c.D0 + c.L0;
        h->decodeMode &= ~DM_STAGED;
        return Next::kDecode;
    }
    c.deliverCur = c.dstCur;
    c.room = static_cast<size_t>(c.dstEnd - c.dstCur);
    KeepHistory(h, h->outputStart, static_cast<size_t>(c.dstCur - h->outputStart));
    h->outputStart = c.deliverCur;
    c.stageStart = c.dstCur = h->windowCursor;
    c.dstEnd = WindowEnd(h);
    h->decodeMode |= DM_STAGED;
    return c.room == 0 ? Next::kDeliverPartly : Next::kDecode;
}

Next RunDecoder(Call& c) {
    DecompressionHistory* const h = c.h;
    const uint8_t reason = DecodeTokens(&c.srcCur, c.srcEnd, &c.dstCur, c.dstEnd,
                                        c.Staged() ? h->window : h->outputStart, &h->decoder);
    if (reason == DS_CORRUPT) return Next::kCorrupt;
    if (reason == DS_END) return Next::kEndRead;
    if (reason & (DS_SOURCE_LOW | DS_IN_LENGTH | DS_NEED_INPUT)) return AfterSourceLow(c, reason);
    if (reason & DS_COPY_CUT) return AfterCopyCut(c);
    return AfterDestinationLow(c);
}

// Staged output waits in the window for the next call; the bytes the decoder could not take
// are carried, so that the source is reported used up at a byte boundary.
Next SourceUsed(Call& c) {
    DecompressionHistory* const h = c.h;
    if (c.Staged()) {
        h->windowCursor = c.stageStart;
        h->pendingCount = static_cast<uint16_t>(c.dstCur - c.stageStart);
    }
    c.status |= CS_SOURCE_EMPTY;
    const size_t left = static_cast<size_t>(c.srcEnd - c.srcCur);
    Move(h->carry, c.srcCur, left);
    h->carryCount = static_cast<uint16_t>(left);
    if (h->decodeMode & DM_TAIL_HELD) {
        // Stopped inside the carried bytes; all of this call's source was appended to them.
        c.srcCur = c.S + c.K;
    } else {
        h->decodeMode |= DM_TAIL_HELD;
        c.srcCur = c.srcEnd;
    }
    return Next::kFinish;
}

// The caller's destination is full; the source is reported at a byte boundary.
Next DestinationFull(Call& c) {
    DecompressionHistory* const h = c.h;
    c.status |= CS_DESTINATION_FULL;
    if (h->decodeMode & DM_FROM_CARRY) {
        h->decodeMode &= ~DM_FROM_CARRY;
        const size_t q = static_cast<size_t>(c.srcCur - h->carry);
        if (q < h->carryCount) {
            // The bytes appended in this call are taken from the caller's source again.
            Move(h->carry, h->carry + q, h->carryCount - q);
            h->carryCount = static_cast<uint16_t>(h->carryCount - q);
            c.srcCur = c.S;
            h->decodeMode |= DM_TAIL_HELD;
            return Next::kFinish;
        }
        c.srcCur = c.S + (q - h->carryCount);
        c.srcEnd = c.S + c.K;
    }
    if (h->decodeMode & DM_END_SEEN) {
        if (c.srcCur == c.srcEnd) c.status |= CS_SOURCE_EMPTY;
        return Next::kFinish;
    }
    // The byte holding the next unread bit is carried.
    if (c.srcEnd - c.srcCur <= 1) c.status |= CS_SOURCE_EMPTY;
    if (c.srcCur < c.srcEnd) {
        h->carry[0] = *c.srcCur++;
        h->carryCount = 1;
    } else {
        h->carryCount = 0;
    }
    h->decodeMode |= DM_TAIL_HELD;
    return Next::kFinish;
}

// Staged output fills what is left of the caller's destination; the rest stays pending.
Next DeliverPartly(Call& c) {
    DecompressionHistory* const h = c.h;
    Move(c.deliverCur, c.stageStart, c.room);
    h->windowCursor = c.stageStart + c.room;
    h->pendingCount = static_cast<uint16_t>(c.dstCur - h->windowCursor);
    c.deliverCur += c.room;
    c.room = 0;
    return DestinationFull(c);
}

// The end marker was read: the source goes on after its padding, and staged output is
// delivered when it fits.
Next EndRead(Call& c) {
    DecompressionHistory* const h = c.h;
    if (h->decodeMode & DM_FROM_CARRY) {
        h->decodeMode &= ~DM_FROM_CARRY;
        const size_t q = static_cast<size_t>(c.srcCur - h->carry);
        c.srcCur = q > h->carryCount ? c.S + (q - h->carryCount) : c.S;
        c.srcEnd = c.S + c.K;
    }
    if (c.Staged()) {
        h->decodeMode |= DM_END_SEEN;
        const size_t n = static_cast<size_t>(c.dstCur - c.stageStart);
        if (n > c.room) return Next::kDeliverPartly;
        Move(c.deliverCur, c.stageStart, n);
        c.deliverCur += n;
        if (c.deliverCur == c.D0 + c.L0) c.status |= CS_DESTINATION_FULL;
    } else if (c.dstCur == c.D0 + c.L0) {
        c.status |= CS_DESTINATION_FULL;
    }
    return Next::kStreamEnd;
}

// The record starts afresh; with CF_KEEP_HISTORY the stream's last 2047 bytes stay for the next.
Next StreamEnd(Call& c) {
    DecompressionHistory* const h = c.h;
    if (c.srcCur == c.S + c.K) c.status |= CS_SOURCE_EMPTY;
    c.endCursor = c.Staged() ? c.deliverCur : c.dstCur;
    // The stream's output: the retained history, then the caller's bytes from outputStart.
    const size_t kept = static_cast<size_t>(h->windowCursor - h->window);
    const uint8_t* output = h->outputStart;
    const size_t n = static_cast<size_t>(c.endCursor - output);
    InitDecompressionHistory(h);
    if (c.flags & CF_KEEP_HISTORY) {
        h->windowCursor = h->window + kept;
        KeepHistory(h, output, n);
        h->decodeMode = DM_STAGED;
    }
    c.status |= CS_STREAM_END;
    return Next::kFinish;
}

// What the caller passed, put back at the end of the call for a side it is not told about.
struct Passed {
    const uint8_t* source;
    uint8_t* destination;
    uint32_t sourceCount;
    uint32_t destinationCount;
};

// Keeps the progress in the record and shows the caller the sides the status reports.
CodecStatus Finish(const Call& c, const Passed& passed, const uint8_t** sourceAddress,
                   uint8_t** destinationAddress, uint32_t* sourceCount,
                   uint32_t* destinationCount) {
    DecompressionHistory* const h = c.h;
    uint8_t* callerCursor = c.endCursor ? c.endCursor : c.Staged() ? c.deliverCur : c.dstCur;
    h->savedSource = c.srcCur;
    h->savedSourceCount = c.K - static_cast<uint32_t>(c.srcCur - c.S);
    h->savedDestination = callerCursor;
    h->savedDestinationCount = c.L0 - static_cast<uint32_t>(callerCursor - c.D0);
    h->savedMask = 3;
    *sourceAddress = passed.source;
    *sourceCount = passed.sourceCount;
    *destinationAddress = passed.destination;
    *destinationCount = passed.destinationCount;
    const bool stored = (c.flags & CF_STORED) != 0;
    if (stored || (c.status & (CS_SOURCE_EMPTY | CS_STREAM_END))) {
        *sourceAddress = h->savedSource;
        *sourceCount = h->savedSourceCount;
        h->savedMask &= ~1;
    }
    if (stored || (c.status & (CS_DESTINATION_FULL | CS_STREAM_END))) {
        *destinationAddress = h->savedDestination;
        *destinationCount = h->savedDestinationCount;
        h->savedMask &= ~2;
    }
    return c.status;
}

// The caller's variables stay as they stood at the start of the call; every later call is
// refused until the record is initialised again.
CodecStatus Corrupt(DecompressionHistory* h) {
    h->decoder.stopReason = DS_CORRUPT;
    h->savedMask = 0;
    return 0;
}

}  // namespace

CodecStatus DecompressBuffer(const uint8_t** sourceAddress, uint8_t** destinationAddress,
                             uint32_t* sourceCount, uint32_t* destinationCount,
                             DecompressionHistory* history, uint32_t flags) {
    DecompressionHistory* const h = history;
    // An uninitialised record holds no kept values worth writing anywhere.
    if (h->decoder.signature != kDecompressionSignature) return 0;

    const Passed passed{*sourceAddress, *destinationAddress, *sourceCount, *destinationCount};
    if (h->savedMask & 1) {
        *sourceAddress = h->savedSource;
        *sourceCount = h->savedSourceCount;
    }
    if (h->savedMask & 2) {
        *destinationAddress = h->savedDestination;
        *destinationCount = h->savedDestinationCount;
    }

    flags &= kFlagWord;
    if ((flags & ~kDecompressFlags) != 0) return 0;
    if (h->decoder.stopReason == DS_CORRUPT) return 0;

    const uint8_t* const S = *sourceAddress;
    const uint32_t K = *sourceCount;
    uint8_t* const D0 = *destinationAddress;
    const uint32_t L0 = *destinationCount;
    Call c{h, flags, S, K, D0, L0, S, S + K, D0, D0 + L0, h->windowCursor, D0, L0, nullptr, 0};

    Next next;
    if (flags & CF_STORED) {
        if (K != L0 || StreamInProgress(h)) return 0;
        next = CopyStored(c);
    } else if (h->decodeMode == 0) {
        if (K == 0) return CS_SOURCE_EMPTY;
        h->outputStart = D0;
        next = TakeSource(c);
    } else if (!(h->decodeMode & DM_STAGED)) {
        next = TakeSource(c);
    } else {
        h->outputStart = D0;
        next = DeliverStaged(c);
    }
    for (;;) {
        switch (next) {
            case Next::kDecode:
                next = RunDecoder(c);
                break;
            case Next::kSourceUsed:
                next = SourceUsed(c);
                break;
            case Next::kDeliverPartly:
                next = DeliverPartly(c);
                break;
            case Next::kDestinationFull:
                next = DestinationFull(c);
                break;
            case Next::kEndRead:
                next = EndRead(c);
                break;
            case Next::kStreamEnd:
                next = StreamEnd(c);
                break;
            case Next::kFinish:
                return Finish(c, passed, sourceAddress, destinationAddress, sourceCount,
                              destinationCount);
            case Next::kCorrupt:
                return Corrupt(h);
        }
    }
}
