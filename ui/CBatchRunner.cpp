#include "CBatchRunner.h"

#include <QThread>

CBatchRunner::CBatchRunner(QObject* parent) : QObject(parent) {}

CBatchRunner::~CBatchRunner() { Stop(); }

void CBatchRunner::Start(std::function<void()> work) {
    if (IsRunning()) {
        return;
    }
    m_bCancel = false;
    {
        const std::lock_guard lock(m_mutex);
        m_bAbandoned = false;
        m_pTask = nullptr;
        m_progress = Progress{};
        m_queuedLines.clear();
        m_bLinesPosted = false;
        m_nUndelivered = 0;
    }
    m_thread = std::thread([this, work = std::move(work)] {
        work();
        // Queued behind every handover and progress report of the batch.
        QMetaObject::invokeMethod(this, &CBatchRunner::OnWorkerDone, Qt::QueuedConnection);
    });
}

void CBatchRunner::OnWorkerDone() {
    if (!m_thread.joinable()) {
        return;  // already stopped
    }
    m_thread.join();
    DeliverLines();
    emit finished();
}

void CBatchRunner::Stop() {
    if (!m_thread.joinable()) {
        return;
    }
    m_bCancel = true;
    {
        const std::lock_guard lock(m_mutex);
        m_bAbandoned = true;
        m_queuedLines.clear();
        m_nUndelivered = 0;
    }
    // A worker waiting for its handover or for room for a line goes on; it cannot start
    // another.
    m_taskDone.notify_all();
    m_linesTaken.notify_all();
    m_thread.join();
}

bool CBatchRunner::RunOnGuiThread(const std::function<void()>& task) {
    if (QThread::currentThread() == thread()) {
        task();
        return true;
    }
    std::unique_lock lock(m_mutex);
    if (m_bAbandoned) {
        return false;
    }
    m_pTask = &task;
    QMetaObject::invokeMethod(this, &CBatchRunner::DeliverTask, Qt::QueuedConnection);
    m_taskDone.wait(lock, [this] { return m_pTask == nullptr || m_bAbandoned; });
    const bool ran = m_pTask == nullptr;
    m_pTask = nullptr;
    return ran;
}

void CBatchRunner::DeliverTask() {
    const std::function<void()>* task = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        if (m_bAbandoned) {
            return;
        }
        task = m_pTask;
    }
    // The lines sent before the task come first.
    DeliverLines();
    // The worker waits, so what the task reads of the worker's state stands still; the mutex is
    // not held meanwhile, so the task may itself paint, open dialogs or process events.
    if (task) {
        (*task)();
    }
    {
        const std::lock_guard lock(m_mutex);
        m_pTask = nullptr;
    }
    m_taskDone.notify_all();
}

void CBatchRunner::BeginFile(int filesDone, int fileCount, uint64_t fileSize) {
    {
        const std::lock_guard lock(m_mutex);
        m_progress = Progress{filesDone, fileCount, 0, fileSize};
    }
    PostProgress();
}

void CBatchRunner::ReportBytes(uint64_t bytesDone) {
    {
        const std::lock_guard lock(m_mutex);
        m_progress.bytesDone = bytesDone;
    }
    PostProgress();
}

void CBatchRunner::PostProgress() {
    // One report in the queue at a time; it reads the latest values when it is delivered.
    if (!m_bProgressPosted.exchange(true)) {
        QMetaObject::invokeMethod(this, &CBatchRunner::DeliverProgress, Qt::QueuedConnection);
    }
}

void CBatchRunner::DeliverProgress() {
    m_bProgressPosted = false;
    Progress progress;
    {
        const std::lock_guard lock(m_mutex);
        progress = m_progress;
    }
    if (IsRunning()) {
        emit progressChanged(progress);
    }
}

bool CBatchRunner::PostLine(QString line) {
    if (QThread::currentThread() == thread()) {
        DeliverLines();
        if (m_receiver) {
            m_receiver(line);
        }
        return true;
    }
    std::unique_lock lock(m_mutex);
    m_linesTaken.wait(lock,
                      [this] { return m_bAbandoned || m_queuedLines.size() < kMaxQueuedLines; });
    if (m_bAbandoned) {
        return false;
    }
    m_queuedLines.push_back(std::move(line));
    ++m_nUndelivered;
    if (!m_bLinesPosted) {
        m_bLinesPosted = true;
        QMetaObject::invokeMethod(this, &CBatchRunner::DeliverLines, Qt::QueuedConnection);
    }
    return true;
}

void CBatchRunner::DeliverLines() {
    // A receiver that processes events must not let later lines overtake the rest of its batch.
    if (m_bDelivering) {
        return;
    }
    m_bDelivering = true;
    for (;;) {
        std::vector<QString> lines;
        {
            const std::lock_guard lock(m_mutex);
            lines.swap(m_queuedLines);
            m_bLinesPosted = false;
        }
        if (lines.empty()) {
            break;
        }
        m_linesTaken.notify_all();
        for (const QString& line : lines) {
            if (m_receiver) {
                m_receiver(line);
            }
            if (m_nUndelivered > 0) {
                --m_nUndelivered;
            }
        }
    }
    m_bDelivering = false;
}
