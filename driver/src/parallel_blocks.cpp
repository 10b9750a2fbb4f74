// The block body whose history is reset at the end of every block, on several threads. Its
// blocks are independent streams, so workers compress or decode them while the job's thread
// reads the records ahead and writes the results in order.
//
// The job's thread keeps everything a caller can see in the order of the one-thread job: per
// block the progress report, the cancel check, the write and any line, and a fault found while
// reading ahead is only acted on once every block before it has been written. So files, lines,
// counts and outcomes are those of CompressBlocks and DecodeBlocks on the job's thread alone.
#include <qor/driver/file_codec.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "block_io.h"
#include "block_pipeline.h"

using qor_driver::BlockPipeline;
using qor_driver::BlockReader;
using qor_driver::BlockWriter;

namespace {

// Blocks in flight per worker when the caller names no depth: two groups of six, so that a
// worker finds the next group read while the job's thread writes out an earlier one, and a
// worker that the system keeps waiting for a while does not hold up the others at once.
constexpr unsigned kBlocksPerWorker = 12;
// More threads than this gain nothing on a block body: the job's thread becomes the limit.
constexpr unsigned kMaxWorkers = 256;

constexpr size_t kHistoryLength = 2047;  // what a decoder keeps of the output for the next block

struct FreeDeleter {
    void operator()(void* record) const { std::free(record); }
};

// One codec record per worker, allocated as CFileCodec allocates its own.
template <typename Record>
std::vector<std::unique_ptr<Record, FreeDeleter>> AllocateRecords(size_t count, uint16_t size,
                                                                  uint16_t (*init)(Record*)) {
    std::vector<std::unique_ptr<Record, FreeDeleter>> records;
    for (size_t i = 0; i < count; ++i) {
        Record* record = static_cast<Record*>(std::malloc(size));
        if (!record) throw std::bad_alloc();
        records.emplace_back(record);
        init(record);
    }
    return records;
}

}  // namespace

void CFileCodec::SetWorkerCount(unsigned workers, unsigned queueDepth) {
    m_nWorkers = workers;
    m_nQueueDepth = queueDepth;
}

unsigned CFileCodec::WorkerCount() const {
    unsigned workers = m_nWorkers;
    if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
    return std::min(workers, kMaxWorkers);
}

int CFileCodec::CompressBlocksParallel(FILE* input, FILE* output, bool measure,
                                       const char* inputName) {
    uint64_t inCount = 0;
    uint64_t outCount = 0;
    uint64_t time = 0;  // nanoseconds inside the codec, summed over the workers
    const uint32_t level = m_pOptions->m_nPerfLevel;
    int32_t blockSize = m_pOptions->m_nBlockSize;
    if (blockSize < 1) blockSize = 1;
    if (blockSize > CCompressOptions::kMaxBlockSize) blockSize = CCompressOptions::kMaxBlockSize;
    const bool allowExpansion = m_pOptions->m_bAllowExpansion != 0;
    CodecFlags flags = CF_END_OF_INPUT;
    m_pOptions->AddModeToFlags(flags);
    const unsigned workers = WorkerCount();
    const unsigned depth = m_nQueueDepth ? m_nQueueDepth : kBlocksPerWorker * workers;

    // A block in flight: its input, its record (the lengths, then the compressed form) and how
    // the call went.
    struct Slot {
        std::unique_ptr<uint8_t[]> raw{new uint8_t[kReadSize]};
        std::unique_ptr<uint8_t[]> packed{new uint8_t[kRecordHeaderSize + kCompressedSize]};
        uint32_t rawLength = 0;
        uint32_t packedLength = 0;
        CodecStatus status = 0;
        uint64_t nanoseconds = 0;
        bool firstBlock = false;
    };
    std::vector<Slot> slots(depth);
    auto histories = AllocateRecords<CompressionHistory>(workers, CompressionHistorySize(),
                                                         InitCompressionHistory);

    // A clock the caller set need not be safe on several threads, and each pair of readings must
    // frame one call alone, as on one thread: the workers then take turns around their calls.
    std::mutex clockTurn;
    const bool callerClock = static_cast<bool>(m_clock);

    // The first block may still refer back into what an earlier job left in the codec's own
    // history (a job without output file goes on from it), so it is compressed there. Every
    // later block begins a new stream, whose output does not depend on the history's past.
    BlockPipeline pipeline(workers, depth, [&](size_t index, size_t worker) {
        Slot& slot = slots[index];
        CompressionHistory* history =
            slot.firstBlock ? m_pCompressionHistory : histories[worker].get();
        const uint8_t* source = slot.raw.get();
        uint8_t* destination = slot.packed.get() + kRecordHeaderSize;
        uint32_t sourceCount = slot.rawLength;
        uint32_t destinationCount = kCompressedSize;
        std::unique_lock<std::mutex> turn(clockTurn, std::defer_lock);
        if (callerClock) turn.lock();
        const uint64_t start = NowNs();
        slot.status = CompressBuffer(&source, &destination, &sourceCount, &destinationCount,
                                     history, flags, level);
        slot.nanoseconds = NowNs() - start;
        slot.packedLength = kCompressedSize - destinationCount;
    });

    JobOutcome outcome = JobOutcome::Ok;
    BlockReader reader(input, m_pReadBlock.get(), kStreamBlockSize, kStreamBlocks);
    BlockWriter writer(output, m_pWriteBlock.get(), kWriteBlockSize, kWriteBlocks);
    bool firstBlock = true;
    bool readFailed = false;  // after the blocks added, the input failed

    for (;;) {
        while (!readFailed && !reader.Ended() && !pipeline.Full()) {
            Slot& slot = slots[pipeline.Next()];
            size_t n;
            const uint8_t* raw = reader.Take(slot.raw.get(), static_cast<size_t>(blockSize), &n);
            if (reader.Failed()) {
                readFailed = true;
                break;
            }
            if (m_bHashingInput) m_pHash->Update(raw, n);
            if (n > 0 && raw != slot.raw.get()) std::memcpy(slot.raw.get(), raw, n);
            slot.rawLength = static_cast<uint32_t>(n);
            slot.firstBlock = firstBlock;
            firstBlock = false;
            pipeline.Add();
        }
        if (readFailed || reader.Ended()) pipeline.Close();
        if (pipeline.Empty()) break;

        // Released at once: the slot takes a new block only in the next round.
        Slot& slot = slots[pipeline.Oldest()];
        pipeline.Release();
        inCount += slot.rawLength;
        ReportProgress(inCount);
        if (CancelRequested(inputName)) return 0;
        time += slot.nanoseconds;
        if (!(slot.status & CS_STREAM_END)) {
            ShowMessage("Error compressing input file.");
            m_lastJob.outcome = JobOutcome::CodecError;
            return 0;
        }

        const uint32_t recordSize = QorFileFrameRecord(
            slot.packed.get(), slot.raw.get(), slot.rawLength, slot.packedLength, allowExpansion);
        outCount += recordSize - kRecordHeaderSize;
        if (output && !writer.Write(slot.packed.get(), recordSize)) {
            ShowWriteError(writer.Error());
            return 0;
        }
    }
    if (readFailed) {
        ShowReadError(reader.Error());
        outcome = JobOutcome::ReadError;
    }
    uint8_t terminator[kRecordHeaderSize];
    QorFileEncodeTerminator(terminator);
    writer.Write(terminator, sizeof terminator);
    return FinishCompression(writer, output, inputName, measure, inCount, outCount, time, outcome);
}

bool CFileCodec::DecodeBlocksParallel(BlockReader& reader, BlockWriter& writer,
                                      const char* inputName, uint64_t& inCount,
                                      uint64_t& outCount) {
    const unsigned workers = WorkerCount();
    const unsigned depth = m_nQueueDepth ? m_nQueueDepth : kBlocksPerWorker * workers;

    // One record as read ahead, with what the one-thread reader did on the way to it: a record,
    // the first raw length of 0, or the end of a damaged or cut-short body.
    enum class Kind { Record, End, EndedEarly, Damaged };
    struct Slot {
        std::unique_ptr<uint8_t[]> payload{new uint8_t[kCompressedSize]};
        std::unique_ptr<uint8_t[]> decoded{new uint8_t[kReadSize]};
        Kind kind = Kind::End;
        bool cancelPoint = false;  // the reader got as far as its cancel check
        bool tookPayload = false;  // and read (some of) the payload, up to inCount
        uint64_t inCount = 0;
        bool stored = false;
        bool decoding = false;  // for a worker to decode
        uint32_t payloadLength = 0;
        CodecStatus status = 0;
        uint32_t decodedLength = 0;
    };
    std::vector<Slot> slots(depth);
    auto histories = AllocateRecords<DecompressionHistory>(workers, DecompressionHistorySize(),
                                                           InitDecompressionHistory);

    // A worker decodes a block as a stream of its own, from an empty history. If that ends
    // cleanly within the destination, no match reached outside the block, and the reader with a
    // carried-over history would have delivered the same bytes with the same status: how it
    // stages output depends on its history's length, never on its bytes.
    BlockPipeline pipeline(workers, depth, [&](size_t index, size_t worker) {
        Slot& slot = slots[index];
        if (!slot.decoding) return;
        DecompressionHistory* history = histories[worker].get();
        InitDecompressionHistory(history);
        const uint8_t* source = slot.payload.get();
        uint8_t* destination = slot.decoded.get();
        uint32_t sourceCount = slot.payloadLength;
        uint32_t destinationCount = kReadSize;
        // Nothing follows the stream in this record, so nothing of it need be kept.
        slot.status =
            DecompressBuffer(&source, &destination, &sourceCount, &destinationCount, history, 0);
        slot.decodedLength = kReadSize - destinationCount;
    });

    // The last output bytes, which a one-thread reader's history would hold. From the first
    // block that does not decode alone, the rest is read that way, from this history; and the
    // codec's own history is left as that reader leaves it, for what follows the body.
    std::unique_ptr<uint8_t[]> tail(new uint8_t[kHistoryLength]);
    size_t tailLength = 0;
    bool sequential = false;
    bool firstRecord = true;  // no record has been written yet
    auto keep = [&](const uint8_t* data, size_t length) {
        if (length >= kHistoryLength) {
            std::memcpy(tail.get(), data + length - kHistoryLength, kHistoryLength);
            tailLength = kHistoryLength;
            return;
        }
        if (tailLength + length > kHistoryLength) {
            const size_t drop = tailLength + length - kHistoryLength;
            std::memmove(tail.get(), tail.get() + drop, tailLength - drop);
            tailLength -= drop;
        }
        std::memcpy(tail.get() + tailLength, data, length);
        tailLength += length;
    };
    // The history after the records written so far: their last bytes, and after any record
    // the mode a record leaves.
    auto takeOver = [&] {
        sequential = true;
        if (firstRecord) return;
        const uint8_t* source = tail.get();
        uint8_t* destination = m_pInBuffer.get();
        uint32_t sourceCount = static_cast<uint32_t>(tailLength);
        uint32_t destinationCount = sourceCount;
        DecompressBuffer(&source, &destination, &sourceCount, &destinationCount,
                         m_pDecompressionHistory, CF_STORED | CF_KEEP_HISTORY);
    };
    // A record's output goes into the room the one-thread reader asks the writer for before it
    // decodes the record (null when there was none), so that the writer hands its blocks over
    // at the same points and a stream that refuses them shows at the same record.
    auto deliver = [&](uint8_t* room, const uint8_t* data, size_t length) {
        outCount += length;
        if (room && data != room) std::memcpy(room, data, length);
        return Deliver(writer, room ? room : data, length, room != nullptr);
    };
    // Reads one record into slot; false once the body ends there.
    uint64_t readCount = inCount;
    auto readRecord = [&](Slot& slot) {
        slot.cancelPoint = slot.tookPayload = false;
        const int rawLength = ReadWord(reader);
        if (rawLength == kEndOfFile || rawLength == 0) {
            slot.kind = rawLength == 0 ? Kind::End : Kind::EndedEarly;
            return false;
        }
        const int storedLength = ReadWord(reader);
        if (storedLength == kEndOfFile) {
            slot.kind = Kind::EndedEarly;
            return false;
        }
        slot.cancelPoint = true;
        int stored;
        const int check =
            QorFileCheckRecord(static_cast<uint32_t>(rawLength),
                               static_cast<uint32_t>(storedLength), &slot.payloadLength, &stored);
        slot.stored = stored != 0;
        if (check != QF_OK) {
            slot.kind = Kind::Damaged;
            return false;
        }
        size_t n;
        const uint8_t* payload = reader.Take(slot.payload.get(), slot.payloadLength, &n);
        if (n > 0 && payload != slot.payload.get()) std::memcpy(slot.payload.get(), payload, n);
        readCount += n;
        slot.tookPayload = true;
        slot.inCount = readCount;
        if (n < slot.payloadLength) {
            slot.kind = Kind::EndedEarly;
            return false;
        }
        slot.kind = Kind::Record;
        return true;
    };

    bool ended = false;  // the last record read ends the body
    for (;;) {
        while (!ended && !pipeline.Full()) {
            Slot& slot = slots[pipeline.Next()];
            ended = !readRecord(slot);
            slot.decoding = slot.kind == Kind::Record && !slot.stored && !sequential;
            pipeline.Add();
        }
        if (ended) pipeline.Close();

        // Released at once: the slot takes a new record only in the next round.
        Slot& slot = slots[pipeline.Oldest()];
        pipeline.Release();
        if (slot.cancelPoint && CancelRequested(inputName)) return false;
        if (slot.tookPayload) {
            inCount = slot.inCount;
            ReportProgress(inCount);
        }
        switch (slot.kind) {
            case Kind::Record:
                break;
            case Kind::End:
                if (!sequential) takeOver();
                return true;
            case Kind::EndedEarly:
                // The reader stopped there: what it says now, it said then.
                if (reader.Failed()) {
                    ShowReadError(reader.Error());
                } else {
                    ShowBodyFault(JobOutcome::CutShort, inputName);
                }
                return false;
            case Kind::Damaged:
                ShowBodyFault(JobOutcome::Damaged, inputName);
                return false;
        }

        uint8_t* room = writer.Space(slot.stored ? slot.payloadLength : kReadSize);
        if (!sequential && (slot.stored || (slot.status & CS_STREAM_END))) {
            const uint8_t* data = slot.stored ? slot.payload.get() : slot.decoded.get();
            const uint32_t length = slot.stored ? slot.payloadLength : slot.decodedLength;
            if (!deliver(room, data, length)) return false;
            keep(data, length);
            firstRecord = false;
            continue;
        }
        // Decoded alone, this block ends badly or reaches outside itself: from here on the body
        // is read as the one-thread reader reads it.
        if (!sequential) takeOver();

        uint8_t* destination = room ? room : m_pInBuffer.get();
        uint32_t produced;
        const int result =
            QorFileDecodeRecord(m_pDecompressionHistory, slot.payload.get(), slot.payloadLength,
                                slot.stored, destination, &produced, nullptr);
        // What a damaged compressed block gave is still written before the fault.
        if (produced > 0 && !deliver(room, destination, produced)) return false;
        if (result != QF_OK) {
            ShowBodyFault(JobOutcome::Damaged, inputName);
            return false;
        }
    }
}
