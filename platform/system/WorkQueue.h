#pragma once
// Threads kept for the life of a job that hands them work as it goes, so that work runs beside the
// thread handing it over without a thread started for each piece: a writer compressing the rows it was
// given while the next rows are composed.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace sys {

class WorkQueue {
public:
    // Starts up to `threads` threads (fewer where the system starts no more). With none, each job runs
    // in post() and each() runs on the calling thread alone.
    explicit WorkQueue(int threads);
    // Waits for the jobs being run; those not yet begun are dropped (their futures then report
    // std::future_errc::broken_promise).
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    int threads() const { return static_cast<int>(threads_.size()); }

    // Queues `job`, to be run after the jobs queued before it; its future holds what it raised.
    std::future<void> post(std::function<void()> job);

    // work(i) for each i in [0, count), on this thread and on every thread of the queue that is free or
    // becomes free (before the jobs queued); returns once all have ended, raising the first exception
    // one of them raised.
    void each(std::size_t count, const std::function<void(std::size_t)>& work);

private:
    struct Batch;
    void serve();
    // Runs the batch's items until none is left.
    static void take_part(Batch& batch);

    std::mutex mutex_;
    std::condition_variable wake_;   // a job, a batch or the end for the threads
    std::condition_variable ended_;  // a batch's helper done
    std::deque<std::packaged_task<void()>> jobs_;
    Batch* batch_ = nullptr;
    bool ending_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace sys
