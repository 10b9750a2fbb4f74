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

CodecStatus DecompressBuffer(const uint8_t** sourceAddress, uint8_t** destinationAddress,
                             uint32_t* sourceCount, uint32_t* destinationCount,
                             DecompressionHistory* history, uint32_t flags) {
    DecompressionHistory* const h = history;
    // An uninitialised record holds no kept values worth writing anywhere.
    if (h->decoder.signature != kDecompressionSignature) return 0;

    const uint8_t* const passedSource = *sourceAddress;
    uint8_t* const passedDestination = *destinationAddress;
    const uint32_t passedSourceCount = *sourceCount;
    const uint32_t passedDestinationCount = *destinationCount;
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

    const uint8_t* srcCur = S;
    const uint8_t* srcEnd = S + K;
    uint8_t* dstCur = D0;
    uint8_t* dstEnd = D0 + L0;
    uint8_t* stageStart = h->windowCursor;
    uint8_t* deliverCur = D0;      // the caller's cursor while staging
    size_t room = L0;              // the caller's room left while staging
    uint8_t* endCursor = nullptr;  // the caller's cursor when the stream ended in this call
    CodecStatus status = 0;
    uint8_t reason = 0;

    if (flags & CF_STORED) {
        if (K != L0 || StreamInProgress(h)) return 0;
        for (uint32_t done = 0; done < K;) {
            const uint32_t piece = K - done < 65535 ? K - done : 65535;
            Move(D0 + done, S + done, piece);
            done += piece;
        }
        KeepHistory(h, D0, K);
        h->decodeMode = DM_STAGED;
        srcCur = S + K;
        deliverCur = D0 + K;
        status = CS_SOURCE_EMPTY | CS_DESTINATION_FULL;
        goto finish;
    }

    if (h->decodeMode == 0) {
        if (K == 0) return CS_SOURCE_EMPTY;
        h->outputStart = D0;
        goto source;
    }
    if (!(h->decodeMode & DM_STAGED)) goto source;
    h->outputStart = D0;

    // Deliver what earlier calls staged, finishing a cut copy inside the window first.
    {
        size_t pending = h->pendingCount;
        for (;;) {
            if (h->decodeMode & DM_COPY_PENDING) {
                uint8_t* at = h->windowCursor + pending;
                const uint16_t offset = h->decoder.matchOffset;
                if (offset == 0 || offset > static_cast<size_t>(at - h->window)) goto corrupt;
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
            if (room <= pending) {
                Move(deliverCur, h->windowCursor, room);
                deliverCur += room;
                h->windowCursor += room;
                h->pendingCount = static_cast<uint16_t>(pending - room);
                status = CS_DESTINATION_FULL;
                goto finish;
            }
            Move(deliverCur, h->windowCursor, pending);
            deliverCur += pending;
            room -= pending;
            h->outputStart = deliverCur;
            if (h->decodeMode & DM_END_SEEN) {
                h->windowCursor += pending;
                h->pendingCount = 0;
                goto stream_end;
            }
            KeepHistory(h, h->windowCursor, pending);
            h->pendingCount = 0;
            if (!(h->decodeMode & DM_COPY_PENDING)) break;
            pending = 0;
        }
        stageStart = dstCur = h->windowCursor;
        dstEnd = WindowEnd(h);
    }

source:
    h->decodeMode &= ~DM_TAIL_HELD;
    if (h->carryCount > 0) {
        // Put up to 4 new bytes behind the carried ones so that a word may span both.
        const uint32_t added = K < kSourceLookahead ? K : kSourceLookahead;
        Move(h->carry + h->carryCount, S, added);
        h->decodeMode |= DM_FROM_CARRY;
        srcCur = h->carry;
        srcEnd = h->carry + h->carryCount + added;
    } else {
        h->decodeMode &= ~DM_FROM_CARRY;
        srcCur = S;
        srcEnd = S + K;
    }

decode:
    reason = DecodeTokens(&srcCur, srcEnd, &dstCur, dstEnd,
                          (h->decodeMode & DM_STAGED) ? h->window : h->outputStart, &h->decoder);
    if (reason == DS_CORRUPT) goto corrupt;
    if (reason == DS_END) goto end_read;

    if (reason & (DS_SOURCE_LOW | DS_IN_LENGTH | DS_NEED_INPUT)) {
        if (h->decodeMode & DM_FROM_CARRY) {
            const size_t q = static_cast<size_t>(srcCur - h->carry);
            if (q < h->carryCount) {
                h->decodeMode |= DM_TAIL_HELD;
            } else {
                // Past the carried bytes: go on at the same position in the caller's source.
                h->decodeMode &= ~(DM_FROM_CARRY | DM_TAIL_HELD);
                srcCur = S + (q - h->carryCount);
                srcEnd = S + K;
                if (K >= kSourceLookahead) goto decode;
            }
        }
        if ((reason & DS_NEED_INPUT) || srcCur == srcEnd) goto source_used;
        goto decode;
    }

    if (reason & DS_COPY_CUT) {
        h->decodeMode |= DM_COPY_PENDING;
        if (!(h->decodeMode & DM_STAGED)) {
            // The caller's destination is full to its last byte; the copy goes on in the window.
            KeepHistory(h, h->outputStart, static_cast<size_t>(dstEnd - h->outputStart));
            h->pendingCount = 0;
            h->decodeMode |= DM_STAGED;
            deliverCur = dstEnd;
            room = 0;
            goto destination_full;
        }
        const size_t staged = static_cast<size_t>(WindowEnd(h) - stageStart);
        if (room <= staged) goto deliver_partly;
        Move(deliverCur, stageStart, staged);
        deliverCur += staged;
        room -= staged;
        h->outputStart = deliverCur;
        KeepHistory(h, stageStart, staged);
        stageStart = dstCur = h->windowCursor;
        h->decodeMode &= ~DM_COPY_PENDING;
        goto decode;
    }

    // DS_DEST_LOW
    if (h->decodeMode & DM_STAGED) {
        const size_t n = static_cast<size_t>(dstCur - stageStart);
        if (n > room) goto deliver_partly;
        // A nearly full window fits: at least 2050 bytes of output now lie behind the cursor in
        // the caller's destination, so decoding goes on there directly.
        Move(deliverCur, stageStart, n);
        h->outputStart = deliverCur;
        dstCur = deliverCur + n;
        dstEnd = D0 + L0;
        h->decodeMode &= ~DM_STAGED;
        goto decode;
    }
    deliverCur = dstCur;
    room = static_cast<size_t>(dstEnd - dstCur);
    KeepHistory(h, h->outputStart, static_cast<size_t>(dstCur - h->outputStart));
    h->outputStart = deliverCur;
    stageStart = dstCur = h->windowCursor;
    dstEnd = WindowEnd(h);
    h->decodeMode |= DM_STAGED;
    if (room == 0) goto deliver_partly;
    goto decode;

source_used:
    if (h->decodeMode & DM_STAGED) {
        h->windowCursor = stageStart;
        h->pendingCount = static_cast<uint16_t>(dstCur - stageStart);
    }
    status |= CS_SOURCE_EMPTY;
    {
        const size_t left = static_cast<size_t>(srcEnd - srcCur);
        Move(h->carry, srcCur, left);
        h->carryCount = static_cast<uint16_t>(left);
    }
    if (h->decodeMode & DM_TAIL_HELD) {
        // Stopped inside the carried bytes; all of this call's source was appended to them.
        srcCur = S + K;
    } else {
        h->decodeMode |= DM_TAIL_HELD;
        srcCur = srcEnd;
    }
    goto finish;

deliver_partly:
    Move(deliverCur, stageStart, room);
    h->windowCursor = stageStart + room;
    h->pendingCount = static_cast<uint16_t>(dstCur - h->windowCursor);
    deliverCur += room;
    room = 0;

destination_full:
    status |= CS_DESTINATION_FULL;
    if (h->decodeMode & DM_FROM_CARRY) {
        h->decodeMode &= ~DM_FROM_CARRY;
        const size_t q = static_cast<size_t>(srcCur - h->carry);
        if (q < h->carryCount) {
            // The bytes appended in this call are taken from the caller's source again.
            Move(h->carry, h->carry + q, h->carryCount - q);
            h->carryCount = static_cast<uint16_t>(h->carryCount - q);
            srcCur = S;
            h->decodeMode |= DM_TAIL_HELD;
            goto finish;
        }
        srcCur = S + (q - h->carryCount);
        srcEnd = S + K;
    }
    if (h->decodeMode & DM_END_SEEN) {
        if (srcCur == srcEnd) status |= CS_SOURCE_EMPTY;
        goto finish;
    }
    // Report the source at a byte boundary: the byte holding the next unread bit is carried.
    if (srcEnd - srcCur <= 1) status |= CS_SOURCE_EMPTY;
    if (srcCur < srcEnd) {
        h->carry[0] = *srcCur++;
        h->carryCount = 1;
    } else {
        h->carryCount = 0;
    }
    h->decodeMode |= DM_TAIL_HELD;
    goto finish;

end_read:
    if (h->decodeMode & DM_FROM_CARRY) {
        h->decodeMode &= ~DM_FROM_CARRY;
        const size_t q = static_cast<size_t>(srcCur - h->carry);
        srcCur = q > h->carryCount ? S + (q - h->carryCount) : S;
        srcEnd = S + K;
    }
    if (h->decodeMode & DM_STAGED) {
        h->decodeMode |= DM_END_SEEN;
        const size_t n = static_cast<size_t>(dstCur - stageStart);
        if (n > room) goto deliver_partly;
        Move(deliverCur, stageStart, n);
        deliverCur += n;
        if (deliverCur == D0 + L0) status |= CS_DESTINATION_FULL;
    } else if (dstCur == D0 + L0) {
        status |= CS_DESTINATION_FULL;
    }

stream_end : {
    if (srcCur == S + K) status |= CS_SOURCE_EMPTY;
    endCursor = (h->decodeMode & DM_STAGED) ? deliverCur : dstCur;
    // The stream's output: the retained history, then the caller's bytes from outputStart.
    const size_t kept = static_cast<size_t>(h->windowCursor - h->window);
    const uint8_t* output = h->outputStart;
    const size_t n = static_cast<size_t>(endCursor - output);
    InitDecompressionHistory(h);
    if (flags & CF_KEEP_HISTORY) {
        h->windowCursor = h->window + kept;
        KeepHistory(h, output, n);
        h->decodeMode = DM_STAGED;
    }
    status |= CS_STREAM_END;
}

finish : {
    uint8_t* callerCursor = endCursor                     ? endCursor
                            : (h->decodeMode & DM_STAGED) ? deliverCur
                                                          : dstCur;
    h->savedSource = srcCur;
    h->savedSourceCount = K - static_cast<uint32_t>(srcCur - S);
    h->savedDestination = callerCursor;
    h->savedDestinationCount = L0 - static_cast<uint32_t>(callerCursor - D0);
    h->savedMask = 3;
    *sourceAddress = passedSource;
    *sourceCount = passedSourceCount;
    *destinationAddress = passedDestination;
    *destinationCount = passedDestinationCount;
    if ((flags & CF_STORED) || (status & (CS_SOURCE_EMPTY | CS_STREAM_END))) {
        *sourceAddress = h->savedSource;
        *sourceCount = h->savedSourceCount;
        h->savedMask &= ~1;
    }
    if ((flags & CF_STORED) || (status & (CS_DESTINATION_FULL | CS_STREAM_END))) {
        *destinationAddress = h->savedDestination;
        *destinationCount = h->savedDestinationCount;
        h->savedMask &= ~2;
    }
    return status;
}

corrupt:
    // The caller's variables stay as they stood at the start of the call; every later call is
    // refused until the record is initialised again.
    h->decoder.stopReason = DS_CORRUPT;
    h->savedMask = 0;
    return 0;
}
