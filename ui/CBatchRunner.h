#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Runs one batch at a time on a worker thread, for an owner that lives on the GUI thread.
// The worker hands work to the GUI thread and waits until it has been done (RunOnGuiThread).
// Lines travel in a queue: the worker copies each into it and goes on, and the GUI thread hands
// them to the line receiver in their order, many at a time, so that a fast listing is not held
// to one thread switch per line. The worker waits while kMaxQueuedLines are queued, and every
// RunOnGuiThread delivers the queued lines before its task. Progress travels without waiting,
// coalesced so that a fast job cannot flood the event queue.
class CBatchRunner : public QObject {
    Q_OBJECT
public:
    struct Progress {
        int filesDone = 0;
        int fileCount = 0;
        uint64_t bytesDone = 0;
        uint64_t fileSize = 0;  // 0 when unknown (not a regular file) or empty
    };

    // Lines the worker may be ahead of the log before it waits.
    static constexpr size_t kMaxQueuedLines = 1024;

    explicit CBatchRunner(QObject* parent = nullptr);
    // Stops a running batch first (see Stop).
    ~CBatchRunner() override;

    // GUI thread. True from Start until the worker has been joined, just before finished().
    bool IsRunning() const { return m_thread.joinable(); }
    // GUI thread. Runs work on a new worker thread; finished() follows on the GUI thread once it
    // has returned. Nothing happens while a batch is running.
    void Start(std::function<void()> work);
    // Any thread. Asks the work to stop at its next check.
    void RequestCancel() { m_bCancel = true; }
    bool CancelRequested() const { return m_bCancel; }

    // Worker thread: runs task on the GUI thread and returns once it has run. Returns false, and
    // does not run it, once Stop has begun. Called on the GUI thread, it runs the task at once.
    bool RunOnGuiThread(const std::function<void()>& task);
    // Any thread: queues a line for the line receiver; on the GUI thread it is delivered at
    // once, after any still queued. Returns false, and drops it, once Stop has begun.
    bool PostLine(QString line);
    // GUI thread: what the lines are handed to, in order.
    void SetLineReceiver(std::function<void(const QString&)> receiver) {
        m_receiver = std::move(receiver);
    }
    // Any thread: lines have been posted that the receiver has not had yet.
    bool HasUndeliveredLines() const { return m_nUndelivered > 0; }
    // Worker thread: the job on file filesDone + 1 of fileCount has begun, or has handled
    // bytesDone bytes.
    void BeginFile(int filesDone, int fileCount, uint64_t fileSize);
    void ReportBytes(uint64_t bytesDone);

    // GUI thread. Cancels the batch, refuses its further handovers and waits for the worker to
    // end. The worker's remaining lines are dropped; finished() is not emitted.
    void Stop();

signals:
    void progressChanged(const CBatchRunner::Progress& progress);
    void finished();

private:
    void DeliverTask();
    // GUI thread: hands the queued lines to the receiver.
    void DeliverLines();
    void DeliverProgress();
    void PostProgress();
    void OnWorkerDone();

    std::thread m_thread;
    std::atomic<bool> m_bCancel{false};

    std::mutex m_mutex;
    std::condition_variable m_taskDone;
    const std::function<void()>* m_pTask = nullptr;  // guarded by m_mutex
    bool m_bAbandoned = false;                       // guarded by m_mutex
    Progress m_progress;                             // guarded by m_mutex
    std::atomic<bool> m_bProgressPosted{false};

    std::function<void(const QString&)> m_receiver;
    std::vector<QString> m_queuedLines;  // guarded by m_mutex
    bool m_bLinesPosted = false;         // guarded by m_mutex
    std::condition_variable m_linesTaken;
    bool m_bDelivering = false;  // GUI thread: a delivery is under way further up the stack
    std::atomic<size_t> m_nUndelivered{0};
};
