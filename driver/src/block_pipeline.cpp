#include "block_pipeline.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace qor_driver {

namespace {

// Blocks per task at most. Waking a worker and waiting for it costs the job's thread as much
// as reading and writing a block or two, so a task takes up to six blocks; a group is at most
// half the ring, so that the workers never wait for the job's thread to fill a whole ring.
constexpr size_t kMaxGroup = 6;

// How long the job's thread polls for the oldest task to finish, and a worker for the next
// task, before going to sleep. A thread woken from sleep takes tens of microseconds to run
// again, as long as a group of blocks takes to decode, and waking it costs the waker as much:
// sleeping on every group would halve the pace.
constexpr std::chrono::microseconds kPollTime{200};

}  // namespace

BlockPipeline::BlockPipeline(size_t workers, size_t depth, Work work)
    : m_workers(std::max<size_t>(workers, 1)),
      m_depth(std::max<size_t>(depth, 1)),
      m_group(std::clamp<size_t>(m_depth / 2, 1, kMaxGroup)),
      m_work(std::move(work)),
      m_tasks(m_depth) {
    m_threads.reserve(m_workers);
}

BlockPipeline::~BlockPipeline() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_closing = true;
    }
    m_queued.notify_all();
    for (std::thread& thread : m_threads) thread.join();
}

void BlockPipeline::Add() {
    ++m_added;
    if (m_added - m_handed == m_group) HandOver();
}

void BlockPipeline::Close() {
    if (m_added > m_handed) HandOver();
}

void BlockPipeline::HandOver() {
    std::unique_lock<std::mutex> lock(m_lock);
    Task& task = m_tasks[m_tasksHanded % m_depth];
    task.first = m_handed;
    task.count = static_cast<size_t>(m_added - m_handed);
    task.done.store(false, std::memory_order_relaxed);
    m_handed = m_added;
    ++m_tasksHanded;
    const size_t waiting = static_cast<size_t>(m_tasksHanded - m_tasksStarted);
    if (waiting > m_idle + m_polling && m_threads.size() < m_workers) {
        // More tasks wait than workers do: one more worker, while the pool has room for it.
        try {
            m_threads.emplace_back(&BlockPipeline::Run, this, m_threads.size());
        } catch (const std::system_error&) {
        }
    }
    if (m_threads.empty()) {
        // Not even one thread: the job's thread does the work itself.
        ++m_tasksStarted;
        lock.unlock();
        for (size_t i = 0; i < task.count; ++i) m_work(Slot(task.first + i), 0);
        lock.lock();
        task.done.store(true, std::memory_order_release);
        return;
    }
    // A polling worker finds the task by itself; a sleeping one is woken only for the rest.
    const bool wake = m_idle > 0 && waiting > m_polling;
    lock.unlock();
    if (wake) m_queued.notify_one();
}

size_t BlockPipeline::Oldest() {
    if (m_handed == m_taken) HandOver();  // the job caught up with blocks not handed over yet
    const uint64_t number = m_awaited;
    Task& task = m_tasks[number % m_depth];
    if (task.first == m_taken) {
        if (!task.done.load(std::memory_order_acquire)) {
            const auto until = std::chrono::steady_clock::now() + kPollTime;
            do {
                for (int i = 0; i < 64 && !task.done.load(std::memory_order_acquire); ++i) {
                    std::this_thread::yield();
                }
            } while (!task.done.load(std::memory_order_acquire) &&
                     std::chrono::steady_clock::now() < until);
        }
        std::unique_lock<std::mutex> lock(m_lock);
        m_waitingFor = number;
        m_finished.wait(lock, [&] { return task.done.load(); });
        m_waitingFor = UINT64_MAX;
        ++m_awaited;
    }
    return Slot(m_taken);
}

void BlockPipeline::Run(size_t worker) {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        if (!m_closing && m_tasksStarted == m_tasksHanded) {
            // Polled for a while first: waking a sleeping worker costs the job's thread more
            // than handing it a group, and the next group usually comes within that time.
            const uint64_t seen = m_tasksHanded;
            ++m_polling;
            lock.unlock();
            const auto until = std::chrono::steady_clock::now() + kPollTime;
            do {
                for (int i = 0; i < 64 && m_tasksHanded.load(std::memory_order_relaxed) == seen &&
                                !m_closing.load(std::memory_order_relaxed);
                     ++i) {
                    std::this_thread::yield();
                }
            } while (m_tasksHanded.load(std::memory_order_relaxed) == seen &&
                     !m_closing.load(std::memory_order_relaxed) &&
                     std::chrono::steady_clock::now() < until);
            lock.lock();
            --m_polling;
        }
        ++m_idle;
        m_queued.wait(lock, [this] { return m_closing || m_tasksStarted < m_tasksHanded; });
        --m_idle;
        if (m_closing) return;
        const uint64_t number = m_tasksStarted++;
        Task& task = m_tasks[number % m_depth];
        lock.unlock();
        for (size_t i = 0; i < task.count; ++i) m_work(Slot(task.first + i), worker);
        lock.lock();
        task.done.store(true, std::memory_order_release);
        if (m_waitingFor == number) {
            lock.unlock();
            m_finished.notify_one();
            lock.lock();
        }
    }
}

}  // namespace qor_driver
