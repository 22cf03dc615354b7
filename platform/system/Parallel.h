#pragma once
// The picture work that memory speed limits (reading rows into place, the blend) is cut into bands of
// rows and spread over the processors this process may use: one core alone cannot keep the memory busy.

#include <cstdint>
#include <functional>

namespace sys {

// How many threads a split may use: the processors this process may run on (so `taskset` limits it),
// lowered by KEYBLEND_THREADS=N when that is set. Read once; at least 1.
int worker_count();

// Runs part(begin, end) over contiguous bands that cover [0, count) in order, each at least `min_band`
// long (the last may be shorter), on at most `threads` threads; the calling thread does the first
// band. Returns once every band has ended; the first exception a band raised is then raised here. A
// thread the system cannot start leaves its band to the calling thread. `threads` lowers the count.
void split_bands(std::int64_t count, std::int64_t min_band, const std::function<void(std::int64_t, std::int64_t)>& part,
                 int threads = worker_count());

// While it lives, the splits started on this thread use at most `threads` threads: for a thread that
// shares the processors with others doing the same work (the pictures of a batch).
class ThreadShare {
public:
    explicit ThreadShare(int threads);
    ~ThreadShare();
    ThreadShare(const ThreadShare&) = delete;
    ThreadShare& operator=(const ThreadShare&) = delete;

private:
    int before_;
};

// The threads a split started on this thread may use now: worker_count(), or this thread's share.
int threads_here();

// What a value of KEYBLEND_THREADS asks for: a whole number from 1 to 256, or 0 for anything else.
int threads_wanted(const char* value);

}  // namespace sys
