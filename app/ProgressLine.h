#pragma once
// The batch's one line of progress on a terminal: "12/100 pictures, 1 failed, 38.5 a second",
// rewritten in place as pictures finish and cleared at the end; failures' lines go above it. Where
// standard error is not a terminal, or the batch is only a few pictures, only the failures' lines are
// printed. Safe to use from any thread.

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

class ProgressLine {
public:
    // Shown on `out` when it is a terminal and `total` is more than a few pictures.
    ProgressLine(std::FILE* out, int total);
    // As above, `shown` deciding instead of the terminal test.
    ProgressLine(std::FILE* out, int total, bool shown);
    ~ProgressLine();  // clears the line
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // One picture done: written, or failed with `failure`, a line printed above the progress.
    void finished(const std::string& failure = "");

    static constexpr int kFew = 4;  // a batch of this many or fewer shows no progress

private:
    using Clock = std::chrono::steady_clock;
    void draw(Clock::time_point now);  // with mutex_ held
    void clear();                      // with mutex_ held

    std::FILE* out_;
    const int total_;
    const bool shown_;
    const Clock::time_point start_ = Clock::now();
    Clock::time_point drawn_{};
    int done_ = 0, failed_ = 0;
    std::mutex mutex_;
};
