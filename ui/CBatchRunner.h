#pragma once

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// Runs one batch at a time on a worker thread, for an owner that lives on the GUI thread.
// The worker hands work to the GUI thread and waits until it has been done (RunOnGuiThread), so
// that each line reaches the log before the job goes on; progress travels the other way without
// waiting, coalesced so that a fast job cannot flood the event queue.
class CBatchRunner : public QObject {
    Q_OBJECT
public:
    struct Progress {
        int filesDone = 0;
        int fileCount = 0;
        uint64_t bytesDone = 0;
        uint64_t fileSize = 0;  // 0 when unknown (not a regular file) or empty
    };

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
};
