#include "platform/system/WorkQueue.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <utility>

namespace sys {

// work(i) for [0, count): its items are taken one at a time by whichever thread is free.
struct WorkQueue::Batch {
    Batch(std::size_t items, const std::function<void(std::size_t)>& each) : count(items), work(each) {}

    std::size_t count;
    const std::function<void(std::size_t)>& work;
    std::atomic<std::size_t> next{0};
    std::mutex error_mutex;
    std::exception_ptr error;  // the first raised; the items not yet taken are then skipped
    int helpers = 0;           // the queue's threads in it, under the queue's mutex

    bool items_left() const { return next.load() < count; }
};

WorkQueue::WorkQueue(int threads) {
    threads_.reserve(static_cast<std::size_t>(std::max(threads, 0)));
    for (int i = 0; i < threads; ++i) {
        try {
            threads_.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {  // no more threads: the queue makes do with those it has
            break;
        }
    }
}

WorkQueue::~WorkQueue() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

std::future<void> WorkQueue::post(std::function<void()> job) {
    std::packaged_task<void()> task(std::move(job));
    std::future<void> done = task.get_future();
    if (threads_.empty()) {
        task();
        return done;
    }
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(task));
    }
    wake_.notify_one();
    return done;
}

void WorkQueue::each(std::size_t count, const std::function<void(std::size_t)>& work) {
    if (count == 0) return;
    Batch batch(count, work);
    const bool shared = !threads_.empty() && count > 1;
    if (shared) {
        {
            const std::lock_guard lock(mutex_);
            batch_ = &batch;
        }
        wake_.notify_all();
    }
    take_part(batch);
    if (shared) {
        std::unique_lock lock(mutex_);
        batch_ = nullptr;
        ended_.wait(lock, [&] { return batch.helpers == 0; });
    }
    if (batch.error) std::rethrow_exception(batch.error);
}

void WorkQueue::take_part(Batch& batch) {
    for (std::size_t i = batch.next++; i < batch.count; i = batch.next++) {
        try {
            batch.work(i);
        } catch (...) {
            const std::lock_guard lock(batch.error_mutex);
            if (!batch.error) batch.error = std::current_exception();
            batch.next = batch.count;
        }
    }
}

void WorkQueue::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return ending_ || (batch_ != nullptr && batch_->items_left()) || !jobs_.empty(); });
        if (batch_ != nullptr && batch_->items_left()) {  // a batch's caller waits for it: it comes first
            Batch& batch = *batch_;
            ++batch.helpers;
            lock.unlock();
            take_part(batch);
            lock.lock();
            if (--batch.helpers == 0) ended_.notify_all();
            continue;
        }
        if (ending_) return;
        // Woken for a batch whose items the others took meanwhile, with no job queued: wait again.
        if (jobs_.empty()) continue;
        std::packaged_task<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();  // what it raises goes to its future
        lock.lock();
    }
}

}  // namespace sys
