// CompressionHistorySize, InitCompressionHistory and the streaming CompressBuffer call.
#include <cstring>

#include "bit_writer.h"
#include "compression_history.h"
#include "copy.h"
#include "format.h"
#include "match_encoder.h"
#include "qor/codec.h"

using namespace qor;

namespace {

// Address arithmetic on integers: a word limit may lie below the destination's start.
inline const uint8_t* Offset(const uint8_t* base, uint32_t add, uint32_t subtract) {
    return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(base) + add - subtract);
}

inline uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }

}  // namespace

extern "C" uint16_t CompressionHistorySize(void) {
    static_assert(sizeof(CompressionHistory) <= 0xFFFF);
    return static_cast<uint16_t>(sizeof(CompressionHistory));
}

extern "C" uint16_t InitCompressionHistory(CompressionHistory* history) {
    history->copyFill = 0;
    history->signature = kCompressionSignature;
    history->streamState = SS_NEW_STREAM;
    history->position = 0xFFFFFFFF;
    history->savedMask = 0;
    return 1;
}

namespace {

// One compress call after its refusals: the caller's source [S, S + K) and destination
// [D, D + L), and the steps it takes through them. Each step ends by calling the next, down to
// the point where CompressBuffer reports the call's progress to the caller.
struct CompressCall {
    CompressionHistory* const h;
    const uint32_t flags;
    const uint32_t performanceLevel;
    const uint8_t* const S;
    const uint32_t K;
    uint8_t* const D;
    const uint32_t L;
    const bool endOfInput = (flags & CF_END_OF_INPUT) != 0;
    const bool stopWhenFull = (flags & CF_STOP_WHEN_FULL) != 0;
    const bool keepHistory = (flags & CF_KEEP_HISTORY) != 0;
    // The encoder writes a word only at an address not above this; with CF_STOP_WHEN_FULL it
    // holds back 12 bytes more for closing the stream.
    const uint8_t* const wordLimit = Offset(D, L, stopWhenFull ? kStopReserve : 4);
    const uint8_t* const destinationEnd = D + L;
    BitWriter out{h->bitAccumulator, h->freeBits, D};
    CodecStatus status = 0;
    const uint8_t* sourcePoint = S;  // what the source variables will show
    // The encoder's piece [cursor, pieceEnd) and the state its last run returned.
    const uint8_t* cursor = nullptr;
    const uint8_t* pieceEnd = nullptr;
    uint8_t st = 0;
    bool endPending = false;
    HeadBytes heads;

    CompressCall(CompressionHistory* history, uint32_t flags, uint32_t performanceLevel,
                 const uint8_t* source, uint32_t sourceCount, uint8_t* destination,
                 uint32_t destinationCount)
        : h(history),
          flags(flags),
          performanceLevel(performanceLevel),
          S(source),
          K(sourceCount),
          D(destination),
          L(destinationCount) {
        heads.ahead = 0;
        heads.handOver = false;
        heads.kept = false;
        heads.next = nullptr;
        heads.nextCount = 0;
        heads.continued = false;
    }

    // Where the call begins: the rest of a pending word, or the call's source.
    void Begin() {
        if (h->streamState & (SS_END_PENDING | SS_WORD_PENDING)) {
            ResumePending();
            return;
        }
        StartSource();
        AfterRun();
    }

    // Runs the encoder on [cursor, pieceEnd) with the accumulator kept in `out`.
    void Run() {
        uint8_t* d = out.cursor;
        h->bitAccumulator = out.accumulator;
        h->freeBits = static_cast<uint16_t>(out.freeBits);
        st = EncodeRun(&d, wordLimit, &cursor, pieceEnd, h, &heads, flags, performanceLevel);
        heads.next = nullptr;
        if (heads.continued) {
            // The run went on from the copy buffer into the source.
            heads.continued = false;
            h->streamState &= ~SS_FROM_COPY;
            h->copyFill = 0;
            pieceEnd = S + K;
        }
        out.cursor = d;
        out.accumulator = h->bitAccumulator;
        out.freeBits = h->freeBits;
    }

    // Copies a piece of the source behind the kept bytes of earlier input and searches it there.
    void CopyStep(const uint8_t* from, uint32_t count) {
        h->streamState |= SS_FROM_COPY;
        uint32_t fill = h->copyFill;
        if (fill > kKeptTail && fill + count > kCopyBufferSize) {
            CopyForward(h->copyBuffer, h->copyBuffer + fill - kKeptTail, kKeptTail);
            fill = kKeptTail;
        }
        const uint32_t n = Min(count, kCopyBufferSize - fill);
        if (n) std::memcpy(h->copyBuffer + fill, from, n);
        h->copyFill = static_cast<uint16_t>(fill + n);
        h->literalStart = h->copyBuffer + fill;
        h->encoderState = ES_SEARCH;
        cursor = h->copyBuffer + fill;
        pieceEnd = cursor + n;
        // A run in the caller's buffer that follows may take over the heads' bytes, so they pay
        // for themselves by what the whole call searches.
        heads.kept = false;
        heads.handOver = true;
        heads.ahead = K - static_cast<uint32_t>(from - S);
        heads.next = S;
        heads.nextCount = K;
        Run();
    }

    // Searches the source in place. After a piece in the copy buffer, this goes on with the
    // heads' bytes it kept.
    void DirectRun(const uint8_t* from, uint32_t count) {
        h->encoderState = ES_SEARCH;
        heads.ahead = count;
        heads.handOver = false;
        cursor = from;
        pieceEnd = from + count;
        Run();
    }

    // The last call filled its destination in the middle of a word: finish it first.
    void ResumePending() {
        const uint8_t pending = h->streamState;
        h->streamState &= SS_KEPT_BETWEEN_CALLS;
        const bool wordPending = (pending & SS_WORD_PENDING) != 0;
        unsigned to = 4;
        if ((pending & SS_END_PENDING) && !wordPending) to = 4 - (out.freeBits + 2) / 8;
        out.cursor = StoreBigEndianBytes(out.cursor, out.accumulator, 4 - h->pendingBytes, to);
        status = h->savedStatus;
        cursor = h->savedCursor;
        pieceEnd = cursor + h->savedRemaining;
        heads.ahead = h->savedRemaining;
        if (status & CS_SOURCE_EMPTY) sourcePoint = S + K;
        if (pending & SS_END_PENDING) {
            if (wordPending) PutEndCodeRest();
            StreamEnd();
            return;
        }
        Run();
        AfterRun();
    }

    // The rest of the end code after its written word: the marker's bits that were still to
    // place, and the bytes that hold them.
    void PutEndCodeRest() {
        const unsigned rest = out.freeBits;
        out.PlaceRest(h->pendingCode, rest);
        out.cursor = StoreBigEndianBytes(out.cursor, out.accumulator, 0, (rest + 5) / 8);
    }

    // The start of the call's source: a new stream, the source behind a kept tail, or the
    // source of a stream that goes on from a call that stopped in the source.
    void StartSource() {
        h->pieceStartPosition = h->position;
        if (h->streamState & SS_NEW_STREAM) {
            // Positions of the new stream start above every stored one (or above 0 once the
            // counter is near its end and the table is cleared), so that none is in its window.
            const uint32_t n = endOfInput ? K : 0xFFFFFFFF;
            if (h->position >= static_cast<uint32_t>(0xFFFFF800u - n)) {
                std::memset(h->hashTable, 0, sizeof h->hashTable);
                h->position = 0;
            }
            h->position += kStreamGap;
            h->pieceStartPosition = h->position;
            h->copyFill = 0;
            h->streamState = 0;
            out.accumulator = 0;
            out.freeBits = 32;
            h->literalStart = S;
            DirectRun(S, K);
        } else if (h->streamState & SS_TAIL_SAVED) {
            h->streamState &= ~SS_TAIL_SAVED;
            CopyStep(S, K);
        } else {
            h->literalStart = S;
            DirectRun(S, K);
        }
    }

    // After each run: the next piece, the end of the source, or what stopped the run.
    void AfterRun() {
        for (;;) {
            if (st == ES_CODE_WORD && (status & CS_SOURCE_EMPTY) && endOfInput) {
                EndFlush();
                return;
            }
            if (st & SS_WORD_PENDING) {
                DestinationFull();
                return;
            }
            if (st == ES_STOPPED) {
                KeepTail();
                return;
            }
            if (status & CS_SOURCE_EMPTY) {
                EndFlush();
                return;
            }
            if (st == ES_SEARCH_DONE && (h->streamState & SS_FROM_COPY) && NextPiece()) continue;
            EndOfSource();
        }
    }

    // The piece in the copy buffer is done: go on in the caller's buffer, directly once the
    // window lies there, else in the copy buffer again. False when the source is at its end.
    bool NextPiece() {
        h->streamState &= ~SS_FROM_COPY;
        const uint32_t consumed = h->position - h->pieceStartPosition;
        const uint32_t unemitted = static_cast<uint32_t>(cursor - h->literalStart) & 0xFFFF;
        const uint8_t* const resume = S + consumed;
        h->literalStart = resume - unemitted;
        const uint32_t remaining = K - consumed;
        if (consumed >= kKeptTail) {
            h->copyFill = 0;
            DirectRun(resume, remaining);
            return true;
        }
        if (remaining > 4) {
            CopyStep(resume, remaining);
            return true;
        }
        return false;
    }

    // End of the source: the run emits what is pending, then the end code, or stops at the
    // flush sentinel when the stream goes on in the next call.
    void EndOfSource() {
        h->position = h->pieceStartPosition + K;
        status |= CS_SOURCE_EMPTY;
        sourcePoint = S + K;
        cursor = pieceEnd = S + K;
        if (endOfInput) {
            h->matchOffset = kEndCodeOffset;
            h->matchLength = kEndCodeLength;
        } else {
            h->matchOffset = kFlushOffset;
            h->matchLength = kFlushLength;
            h->streamState |= SS_TAIL_SAVED;
        }
        h->encoderState = ES_SEARCH_DONE;
        Run();
    }

    // The end code is in the accumulator, or its word is pending. The bytes written leave out
    // the two unread length bits unless they share a byte with the marker.
    void EndFlush() {
        const bool wordPending = st == ES_CODE_WORD;
        const unsigned needed =
            wordPending ? 4 + (out.freeBits + 5) / 8 : 4 - (out.freeBits + 2) / 8;
        if (static_cast<size_t>(destinationEnd - out.cursor) >= needed) {
            if (wordPending) {
                StoreBigEndian32(out.cursor, out.accumulator);
                out.cursor += 4;
                PutEndCodeRest();
            } else {
                out.cursor = StoreBigEndianBytes(out.cursor, out.accumulator, 0, needed);
            }
            StreamEnd();
            return;
        }
        endPending = true;
        cursor = pieceEnd = S + K;
        DestinationFull();
    }

    // The destination is full: keep where the encoder stopped for the next call, and either
    // split the full word across the destinations or, with CF_STOP_WHEN_FULL, close the stream.
    void DestinationFull() {
        h->streamState |= (st & SS_WORD_PENDING) | (endPending ? SS_END_PENDING : 0);
        h->savedCursor = cursor;
        h->savedRemaining = static_cast<uint32_t>(pieceEnd - cursor);
        h->savedStatus = status;
        status = CS_DESTINATION_FULL;
        if (!stopWhenFull) {
            // The first bytes of the full word end this destination; the rest start the next.
            const uint32_t k = static_cast<uint32_t>(out.cursor - wordLimit);
            h->pendingBytes = static_cast<uint16_t>(k);
            if (k <= 3) out.cursor = StoreBigEndianBytes(out.cursor, out.accumulator, 0, 4 - k);
            sourcePoint = S;
            return;
        }
        CloseStream();
        StreamEnd();
    }

    // CF_STOP_WHEN_FULL: end the stream at the last input byte that is fully coded. The 12
    // bytes held back below the word limit take the full word and the closing bits.
    void CloseStream() {
        StoreBigEndian32(out.cursor, out.accumulator);
        out.cursor += 4;
        out.PlaceRest(h->pendingCode, out.freeBits);
        // Input bytes before the encoded end that the closed stream does not cover.
        uint32_t shortened = 0;
        if (st == ES_CODE_WORD && h->matchLength > kLargestLastGroup) {
            // A long length code is open (matchLength holds its V): a last group ends the match
            // early.
            shortened = h->matchLength - kLengthGroupStep;
            const uint32_t group = Min(shortened, kLargestLastGroup);
            out.PutUnchecked(group, kLengthGroupBits);
            shortened -= group;
        }
        const bool inLiterals = st == ES_LITERAL_WORD || st == ES_PAIR_WORD;
        if (inLiterals)
            shortened +=
                static_cast<uint32_t>(cursor - h->literalStart) - (st == ES_PAIR_WORD ? 2 : 1);
        out.PutUnchecked(kEndMarker, kEndMarkerBits);
        h->streamState = (h->streamState & SS_FROM_COPY) | SS_NEW_STREAM;
        status = CS_DESTINATION_FULL | CS_STREAM_END;
        const uint8_t* encodedEnd = cursor;
        if (h->streamState & SS_FROM_COPY) {
            encodedEnd = S + (h->position - h->pieceStartPosition);
            if (inLiterals) shortened += h->matchLength;
        }
        sourcePoint = encodedEnd - shortened;
        out.cursor = StoreBigEndianBytes(out.cursor, out.accumulator, 0, 4 - out.freeBits / 8);
    }

    void StreamEnd() {
        status |= CS_STREAM_END;
        if (keepHistory) {
            // The next stream continues the positions and the copy buffer, from a byte boundary.
            out.accumulator = 0;
            out.freeBits = 32;
            KeepTail();
            return;
        }
        if (endOfInput) h->streamState |= SS_NEW_STREAM;
    }

    // The source is taken and the stream goes on: the last bytes of the source stay in the copy
    // buffer for the next call's matches.
    void KeepTail() {
        h->streamState |= SS_TAIL_SAVED;
        if (h->copyFill == 0) {
            const uint32_t n = Min(K, kKeptTail);
            if (n) std::memcpy(h->copyBuffer, S + K - n, n);
            h->copyFill = static_cast<uint16_t>(n);
        }
        if (status & CS_SOURCE_EMPTY) {
            h->position = h->pieceStartPosition + K;
            sourcePoint = S + K;
        }
    }
};

}  // namespace

extern "C" CodecStatus CompressBuffer(const uint8_t** sourceAddress, uint8_t** destinationAddress,
                                      uint32_t* sourceCount, uint32_t* destinationCount,
                                      CompressionHistory* h, uint32_t flags,
                                      uint32_t performanceLevel) {
    flags &= kFlagWord;
    if ((flags & ~kCompressFlags) != 0 || h->signature != kCompressionSignature) return 0;

    const uint8_t* const passedSource = *sourceAddress;
    const uint32_t passedSourceCount = *sourceCount;
    uint8_t* const passedDestination = *destinationAddress;
    const uint32_t passedDestinationCount = *destinationCount;

    // Progress kept from the last call replaces what the caller passes.
    const bool destinationKept = (h->savedMask & 2) != 0;
    if (h->savedMask & 1) {
        *sourceCount = h->savedSourceCount;
        *sourceAddress = h->savedSource;
        if ((h->savedFlags ^ flags) & CF_END_OF_INPUT) return 0;
    }
    if (destinationKept) {
        *destinationCount = h->savedDestinationCount;
        *destinationAddress = h->savedDestination;
        if ((h->savedFlags ^ flags) & CF_STOP_WHEN_FULL) return 0;
    }

    // A fresh destination must hold every pending byte and the closing bytes of a stopped
    // stream. A destination this call kept itself may be smaller: nothing is pending then, and
    // with CF_STOP_WHEN_FULL its word limit always left 12 bytes free for the close.
    if (*destinationCount < kMinimumDestination && !destinationKept) return 0;

    CompressCall call(h, flags, performanceLevel, *sourceAddress, *sourceCount, *destinationAddress,
                      *destinationCount);
    call.Begin();

    // The caller's variables show the progress that the status reports; the rest is kept.
    BitWriter& out = call.out;
    h->bitAccumulator = out.accumulator;
    h->freeBits = static_cast<uint16_t>(out.freeBits);
    *destinationAddress = out.cursor;
    *destinationCount = call.L - static_cast<uint32_t>(out.cursor - call.D);
    *sourceAddress = call.sourcePoint;
    *sourceCount = call.K - static_cast<uint32_t>(call.sourcePoint - call.S);
    h->savedMask = 0;
    const CodecStatus status = call.status;
    if (!(status & (CS_SOURCE_EMPTY | CS_STREAM_END))) {
        h->savedSourceCount = *sourceCount;
        h->savedSource = *sourceAddress;
        h->savedMask |= 1;
        h->savedFlags = static_cast<uint16_t>((h->savedFlags & ~1u) | (flags & 1));
        *sourceAddress = passedSource;
        *sourceCount = passedSourceCount;
    }
    if (!(status & (CS_DESTINATION_FULL | CS_STREAM_END))) {
        h->savedDestinationCount = *destinationCount;
        h->savedDestination = *destinationAddress;
        h->savedMask |= 2;
        h->savedFlags = static_cast<uint16_t>((h->savedFlags & ~2u) | (flags & 2));
        *destinationAddress = passedDestination;
        *destinationCount = passedDestinationCount;
    }
    return status;
}
