// The batch's bound on memory in flight: what fits runs beside the others, what does not waits for
// them, and what is larger than the whole budget runs alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "app/MemoryBudget.h"

namespace {

// Pieces of `sizes` bytes, taken and given back by one thread each, many times over. Returns how often
// a piece was held beside others while they held more than the budget, and the most bytes held.
struct InFlight {
    int over_budget = 0;
    std::uint64_t most_bytes = 0;
};

InFlight in_flight(std::uint64_t budget_bytes, const std::vector<std::uint64_t>& sizes) {
    MemoryBudget budget(budget_bytes);
    std::mutex mutex;
    std::uint64_t held = 0;
    int pieces = 0;
    InFlight seen;
    std::vector<std::thread> threads;
    for (const std::uint64_t size : sizes) {
        threads.emplace_back([&, size] {
            for (int round = 0; round < 300; ++round) {
                budget.take(size);
                {
                    const std::lock_guard lock(mutex);
                    held += size;
                    ++pieces;
                    if (pieces > 1 && held > budget_bytes) ++seen.over_budget;
                    seen.most_bytes = std::max(seen.most_bytes, held);
                }
                std::this_thread::yield();
                {
                    const std::lock_guard lock(mutex);
                    held -= size;
                    --pieces;
                }
                budget.give(size);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    return seen;
}

TEST(MemoryBudget, HoldsNoMoreThanTheBudgetUnlessOnePieceIsLarger) {
    const struct {
        std::vector<std::uint64_t> sizes;
        std::uint64_t most_bytes;  // that the pieces can reach
    } cases[] = {
        {{300, 300, 300}, 300},            // two never fit together
        {{100, 100, 100, 100, 100}, 500},  // all five fit
        {{1000, 1000}, 1000},              // larger than the budget: one at a time
        {{1000, 100, 100, 100}, 1000},     // the large one alone, the small ones together
    };
    for (const auto& c : cases) {
        const InFlight seen = in_flight(512, c.sizes);
        EXPECT_EQ(seen.over_budget, 0) << c.sizes.size() << " pieces, the first of " << c.sizes[0];
        EXPECT_LE(seen.most_bytes, c.most_bytes) << c.sizes.size() << " pieces, the first of " << c.sizes[0];
    }
}

}  // namespace
