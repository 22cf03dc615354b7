#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/system/Parallel.h"

namespace {

using Band = std::pair<std::int64_t, std::int64_t>;

struct SplitCase {
    std::int64_t count;
    std::int64_t min_band;
    int threads;
    std::size_t bands;  // how many bands the work is cut into
};

void PrintTo(const SplitCase& c, std::ostream* out) {
    *out << c.count << " rows, bands of " << c.min_band << " or more, " << c.threads << " threads";
}

class SplitBands : public ::testing::TestWithParam<SplitCase> {};

// Every index is covered exactly once, by contiguous bands at least min_band long (but the last), on
// as many threads as there are bands.
TEST_P(SplitBands, CoverTheRangeOnceInBandsOfAtLeastTheMinimum) {
    const SplitCase c = GetParam();
    std::mutex mutex;
    std::vector<Band> bands;
    std::set<std::thread::id> threads;
    sys::split_bands(
        c.count, c.min_band,
        [&](std::int64_t begin, std::int64_t end) {
            const std::lock_guard lock(mutex);
            bands.emplace_back(begin, end);
            threads.insert(std::this_thread::get_id());
        },
        c.threads);

    std::sort(bands.begin(), bands.end());
    ASSERT_EQ(bands.size(), c.bands);
    EXPECT_EQ(threads.size(), c.bands);
    std::int64_t next = 0;
    for (std::size_t i = 0; i < bands.size(); ++i) {
        EXPECT_EQ(bands[i].first, next) << "band " << i;
        EXPECT_LT(bands[i].first, bands[i].second) << "band " << i;
        if (i + 1 < bands.size()) {
            EXPECT_GE(bands[i].second - bands[i].first, c.min_band) << "band " << i;
        }
        next = bands[i].second;
    }
    EXPECT_EQ(next, std::max<std::int64_t>(c.count, 0));
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitBands,
                         ::testing::Values(SplitCase{0, 1, 4, 0},       // nothing to do
                                           SplitCase{-3, 1, 4, 0},      // nor here
                                           SplitCase{10, 100, 4, 1},    // too little to share
                                           SplitCase{10, 0, 1, 1},      // one thread
                                           SplitCase{10, 0, 4, 4},      // a minimum of 0 counts as 1
                                           SplitCase{7, 2, 8, 3},       // bands of 3, 3 and 1
                                           SplitCase{4000, 100, 3, 3},  // bands of 1334, 1334 and 1332
                                           SplitCase{5, 1, 0, 1}));     // at least one thread

// A band's exception reaches the caller once every band has ended, whichever thread raised it.
TEST(SplitBands, RaisesABandsExceptionAfterEveryBandHasEnded) {
    for (const std::int64_t failing : {0, 2}) {
        std::atomic<int> ended{0};
        try {
            sys::split_bands(
                3, 1,
                [&](std::int64_t begin, std::int64_t) {
                    if (begin == failing) throw std::runtime_error("band " + std::to_string(begin));
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    ++ended;
                },
                3);
            ADD_FAILURE() << "no exception from band " << failing;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), "band " + std::to_string(failing));
        }
        EXPECT_EQ(ended.load(), 2) << "with band " << failing << " failing";
    }
}

// A thread's share caps the threads of the splits started on it, and only while the share lives.
TEST(SplitBands, AThreadsShareCapsItsSplits) {
    const auto threads_used = [] {
        std::mutex mutex;
        std::set<std::thread::id> ids;
        sys::split_bands(
            64, 1,
            [&](std::int64_t, std::int64_t) {
                const std::lock_guard lock(mutex);
                ids.insert(std::this_thread::get_id());
            },
            4);
        return ids.size();
    };
    {
        const sys::ThreadShare alone(1);
        EXPECT_EQ(threads_used(), 1u);
        {
            const sys::ThreadShare two(2);
            EXPECT_LE(threads_used(), 2u);
        }
        EXPECT_EQ(threads_used(), 1u);
    }
    std::size_t most = 0;  // a thread the system did not start leaves its band to the caller
    for (int attempt = 0; attempt < 5 && most < 4; ++attempt) most = std::max(most, threads_used());
    EXPECT_EQ(most, 4u);
}

TEST(SplitBands, WorkerCountIsAtLeastOne) { EXPECT_GE(sys::worker_count(), 1); }

TEST(ThreadsWanted, TakesWholeNumbersFromOneTo256) {
    const std::pair<const char*, int> cases[] = {
        {"1", 1},     {"2", 2},  {"256", 256}, {"0", 0}, {"257", 0}, {"-1", 0},
        {"+2", 0},    {" 2", 0}, {"2x", 0},    {"", 0},  {"two", 0}, {"99999999999999999999", 0},
        {nullptr, 0},
    };
    for (const auto& [value, wanted] : cases) {
        EXPECT_EQ(sys::threads_wanted(value), wanted) << (value != nullptr ? value : "(unset)");
    }
}

}  // namespace
