// The threads a writer hands its pieces to: every job and every item runs once, what they raise comes
// back to the caller, a batch is never held up by the jobs queued before it, and a queue ended early
// waits for what runs and drops the rest.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/system/WorkQueue.h"

namespace {

// Jobs and batches run to completion on any number of threads, none included (all on the caller).
TEST(WorkQueue, RunsEveryJobAndItemOnceAndReturnsWhatTheyRaise) {
    for (const int threads : {0, 1, 3}) {
        sys::WorkQueue queue(threads);
        std::vector<std::atomic<int>> runs(200);
        std::vector<std::future<void>> done;
        for (std::size_t i = 0; i < 100; ++i) {
            done.push_back(queue.post([&runs, i] {
                ++runs[i];
                if (i == 42) throw std::runtime_error("job 42");
            }));
        }
        queue.each(100, [&](std::size_t i) { ++runs[100 + i]; });
        for (std::size_t i = 0; i < done.size(); ++i) {
            if (i == 42) {
                EXPECT_THROW(done[i].get(), std::runtime_error) << threads << " threads";
            } else {
                EXPECT_NO_THROW(done[i].get()) << threads << " threads, job " << i;
            }
        }
        for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << threads << " threads, " << i;

        EXPECT_THROW(queue.each(50,
                                [](std::size_t i) {
                                    if (i == 7) throw std::invalid_argument("item 7");
                                }),
                     std::invalid_argument)
            << threads << " threads";
    }
}

// With every thread of the queue busy with a job that waits for the batch to end, the batch is done by
// its caller alone: it must not wait for the queue.
TEST(WorkQueue, BatchEndsWhileItsThreadsAreBusy) {
    sys::WorkQueue queue(2);
    std::promise<void> batch_over;
    const std::shared_future<void> over = batch_over.get_future().share();
    std::atomic<int> waiting{0};
    std::vector<std::future<void>> busy;
    for (int i = 0; i < 2; ++i) {
        busy.push_back(queue.post([&waiting, over] {
            ++waiting;
            over.wait();
        }));
    }
    while (waiting.load() < 2) std::this_thread::yield();
    std::atomic<int> items{0};
    queue.each(64, [&](std::size_t) { ++items; });
    batch_over.set_value();
    EXPECT_EQ(items.load(), 64);
    for (std::future<void>& job : busy) job.get();
}

// Threads woken for a batch whose items others took first, with no job queued, go back to waiting:
// many small batches one after another, nothing posted.
TEST(WorkQueue, ThreadsWokenForATakenBatchWaitAgain) {
    sys::WorkQueue queue(4);
    std::atomic<int> items{0};
    for (int round = 0; round < 3000; ++round) queue.each(2, [&](std::size_t) { ++items; });
    EXPECT_EQ(items.load(), 6000);
}

// A queue that ends with jobs waiting lets the running one finish and drops the others: their futures
// say so rather than wait forever. The running job is let go only once the others were dropped.
TEST(WorkQueue, EndingWaitsForTheRunningJobAndDropsTheOthers) {
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> started{false}, finished{false};
    std::future<void> running;
    std::shared_future<void> dropped;
    std::thread releaser;
    {
        sys::WorkQueue queue(1);
        running = queue.post([&] {
            started = true;
            released.wait();
            finished = true;
        });
        dropped = queue.post([] { ADD_FAILURE() << "a job queued when the queue ended ran"; }).share();
        while (!started.load()) std::this_thread::yield();
        releaser = std::thread([&] {
            dropped.wait();
            release.set_value();
        });
    }
    releaser.join();
    EXPECT_TRUE(finished.load());
    EXPECT_NO_THROW(running.get());
    try {
        dropped.get();
        ADD_FAILURE() << "the dropped job's future holds a result";
    } catch (const std::future_error& error) {
        EXPECT_EQ(error.code(), std::future_errc::broken_promise);
    }
}

}  // namespace
