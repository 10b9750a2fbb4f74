// A small pool of worker threads for the block jobs. The job's own thread adds blocks to a ring
// of slots in order; the workers work on them in that order, a few consecutive blocks per task
// so that waking a worker and waiting for it is paid once per group; the job's thread takes the
// blocks back one by one, again in order. The ring's size bounds how many blocks, and so how
// many blocks' buffers, are in flight.
//
// Workers start only as tasks wait for one, so a small file starts one or two. When not even
// one thread can be started, a task runs on the job's thread as it is handed over.
#ifndef QOR_DRIVER_BLOCK_PIPELINE_H
#define QOR_DRIVER_BLOCK_PIPELINE_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qor_driver {

class BlockPipeline {
public:
    // Works on the block in one slot, on the worker with the given number (0 to workers - 1):
    // a worker owns whatever else the work needs, such as a codec history.
    using Work = std::function<void(size_t slot, size_t worker)>;

    // workers: at least 1. depth: the most blocks in flight, at least 1.
    BlockPipeline(size_t workers, size_t depth, Work work);
    // Waits for the tasks that are running and drops those that have not started.
    ~BlockPipeline();
    BlockPipeline(const BlockPipeline&) = delete;
    BlockPipeline& operator=(const BlockPipeline&) = delete;

    // The number of slots.
    size_t Depth() const { return m_depth; }
    bool Full() const { return m_added - m_taken == m_depth; }
    bool Empty() const { return m_added == m_taken; }
    // The slot of the next block to add; only while not Full().
    size_t Next() const { return Slot(m_added); }
    // The block in Next() is ready for the workers; a full group of them is handed over.
    void Add();
    // No more blocks for a while (the input has ended): the blocks added are handed over.
    void Close();
    // Waits until the oldest block (added and not yet released) has been worked on, and
    // returns its slot.
    size_t Oldest();
    // The oldest block is done with; its slot takes a new block.
    void Release() { ++m_taken; }

private:
    struct Task {
        uint64_t first = 0;  // the task's blocks, in order
        size_t count = 0;
        std::atomic<bool> done{false};  // set under m_lock; read without it while spinning
    };

    void HandOver();
    void Run(size_t worker);
    size_t Slot(uint64_t block) const { return static_cast<size_t>(block % m_depth); }

    const size_t m_workers;
    const size_t m_depth;
    const size_t m_group;  // blocks per task
    const Work m_work;

    // The job's thread alone.
    uint64_t m_added = 0;    // blocks added
    uint64_t m_handed = 0;   // blocks handed over in tasks
    uint64_t m_taken = 0;    // blocks released
    uint64_t m_awaited = 0;  // tasks waited for

    // Shared with the workers, under m_lock. Tasks are numbered in the order handed over;
    // task n lives in m_tasks[n % m_depth].
    std::mutex m_lock;
    std::condition_variable m_queued;    // a task waits, or the pool is closing
    std::condition_variable m_finished;  // the task the job waits for is done
    std::vector<Task> m_tasks;
    // Written under m_lock; read without it by workers polling for a task.
    std::atomic<uint64_t> m_tasksHanded{0};
    uint64_t m_tasksStarted = 0;
    uint64_t m_waitingFor = UINT64_MAX;  // the task the job sleeps on, if any
    size_t m_idle = 0;                   // workers asleep, waiting for a task
    size_t m_polling = 0;                // workers polling for a task before they sleep
    std::atomic<bool> m_closing{false};
    std::vector<std::thread> m_threads;
};

}  // namespace qor_driver

#endif  // QOR_DRIVER_BLOCK_PIPELINE_H
