/*
 * Splits a range of work into bands run on several threads, and settles how many threads that may
 * be. The count comes from the process's affinity mask, can be lowered by an environment variable
 * and stays fixed after the first request. A per-thread share, set for the life of a scope object,
 * caps it again for splits started on that thread.
 */
#include "platform/system/Parallel.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>
#include <vector>

namespace sys {
namespace {

constexpr int kMostThreads = 256;

thread_local int thread_share = kMostThreads;  // what ThreadShare allows this thread's splits

int processors_allowed() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::clamp(CPU_COUNT(&set), 1, kMostThreads);
}

int initial_worker_count() {
    const int allowed = processors_allowed();
    const char* value = std::getenv("KEYBLEND_THREADS");
    if (value == nullptr) return allowed;
    const int wanted = threads_wanted(value);
    if (wanted == 0) {
        std::fprintf(stderr, "KEYBLEND_THREADS=%s: not a number from 1 to %d; ignored\n", value, kMostThreads);
        return allowed;
    }
    // The variable can only lower the count: 64 on 8 allowed processors gives 8.
    return std::min(wanted, allowed);
}

}  // namespace

int threads_wanted(const char* value) {
    // strtol would skip leading spaces and accept a sign, so the first character must already be a
    // digit.
    if (value == nullptr || *value < '0' || *value > '9') return 0;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(value, &end, 10);
    if (errno != 0 || *end != '\0' || n < 1 || n > kMostThreads) return 0;
    return static_cast<int>(n);
}

int worker_count() {
    static const int count = initial_worker_count();
    return count;
}

int threads_here() { return std::min(worker_count(), thread_share); }

ThreadShare::ThreadShare(int threads) : before_(thread_share) { thread_share = std::clamp(threads, 1, kMostThreads); }

ThreadShare::~ThreadShare() { thread_share = before_; }

void split_bands(std::int64_t count, std::int64_t min_band, const std::function<void(std::int64_t, std::int64_t)>& part,
                 int threads) {
    if (count <= 0) return;
    min_band = std::max<std::int64_t>(min_band, 1);
    threads = std::min(threads, thread_share);
    const std::int64_t bands = std::clamp<std::int64_t>(count / min_band, 1, std::max(threads, 1));
    // Rounded up so that the bands cover the whole count: 5 items in 4 bands give a length of 2,
    // hence 0-2, 2-4 and 4-5, and the loop below starts nothing for the fourth.
    const std::int64_t band = (count + bands - 1) / bands;
    if (bands == 1) {
        part(0, count);
        return;
    }

    // One slot for each band, so threads record errors without a lock; the slots are read only
    // after the joins.
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(bands));
    const auto run = [&](std::int64_t index) {
        try {
            part(index * band, std::min(count, (index + 1) * band));
        } catch (...) {
            errors[static_cast<std::size_t>(index)] = std::current_exception();
        }
    };
    std::vector<std::thread> started;
    std::vector<std::int64_t> left_over;
    // Room is reserved before any thread starts: a push_back that threw later would destroy
    // joinable threads, which ends the program.
    started.reserve(static_cast<std::size_t>(bands));
    left_over.reserve(static_cast<std::size_t>(bands));
    for (std::int64_t i = 1; i < bands && i * band < count; ++i) {
        try {
            started.emplace_back(run, i);
        } catch (...) {  // no thread (or no memory for one): the band runs here instead
            left_over.push_back(i);
        }
    }
    run(0);
    for (const std::int64_t i : left_over) run(i);
    for (std::thread& t : started) t.join();
    for (const std::exception_ptr& e : errors) {
        if (e) std::rethrow_exception(e);
    }
}

}  // namespace sys
