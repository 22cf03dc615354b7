#pragma once
// Memory for work in flight: each piece of work takes its bytes before it starts and gives them back
// when it ends. A piece waits while the others in flight hold too much for it to fit beside them;
// a piece larger than the whole budget runs once nothing else is in flight, so that it still runs.

#include <condition_variable>
#include <cstdint>
#include <mutex>

class MemoryBudget {
public:
    explicit MemoryBudget(std::uint64_t bytes) : budget_(bytes) {}

    void take(std::uint64_t bytes) {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [&] { return pieces_ == 0 || (taken_ <= budget_ && bytes <= budget_ - taken_); });
        taken_ += bytes;
        ++pieces_;
    }

    void give(std::uint64_t bytes) {
        {
            const std::lock_guard lock(mutex_);
            taken_ -= bytes;
            --pieces_;
        }
        freed_.notify_all();
    }

private:
    const std::uint64_t budget_;
    std::uint64_t taken_ = 0;
    int pieces_ = 0;
    std::mutex mutex_;
    std::condition_variable freed_;
};
