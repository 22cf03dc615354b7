#include "platform/system/PixelPool.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "platform/system/PageBlocks.h"
#include "platform/system/Parallel.h"

namespace sys {
namespace {

using Clock = std::chrono::steady_clock;

// A click frees two pictures; a few more cover a picture that changes size between clicks.
constexpr std::size_t kMostKept = 4;
// Zeroing a kept block is spread over the processors in bands of at least this size.
constexpr std::int64_t kZeroBand = std::int64_t{4} << 20;

struct KeptBlock {
    PageBlock block;
    Clock::time_point since;
};

void zero(char* start, std::size_t bytes) {
    sys::split_bands(static_cast<std::int64_t>(bytes), kZeroBand, [start](std::int64_t begin, std::int64_t end) {
        std::memset(start + begin, 0, static_cast<std::size_t>(end - begin));
    });
}

// The kept blocks, and the thread that gives them back once they have waited kKeptFor.
class KeptBlocks {
public:
    // The kept block nearest in size: the smallest that holds `capacity`, else the largest.
    // Empty when no block is kept.
    PageBlock take(std::size_t capacity) {
        const auto nearer = [capacity](const KeptBlock& a, const KeptBlock& b) {
            const bool a_holds = a.block.capacity() >= capacity;
            if (a_holds != (b.block.capacity() >= capacity)) return a_holds;
            return a_holds ? a.block.capacity() < b.block.capacity() : a.block.capacity() > b.block.capacity();
        };
        const std::lock_guard lock(mutex_);
        const auto best = std::min_element(kept_.begin(), kept_.end(), nearer);
        if (best == kept_.end()) return {};
        PageBlock block = std::move(best->block);
        kept_.erase(best);
        ASAN_UNPOISON_MEMORY_REGION(block.start(), block.capacity());
        return block;
    }

    void keep(PageBlock block) noexcept {
        PageBlock dropped;  // goes back to the system on return, outside the lock
        {
            const std::lock_guard lock(mutex_);
            if (!start_reaper()) {
                dropped = std::move(block);  // nothing would ever give it back: give it back now
            } else {
                if (kept_.size() == kMostKept) {
                    dropped = std::move(kept_.front().block);
                    kept_.erase(kept_.begin());
                }
                // Kept memory is no picture's: the sanitizer reports any use of it.
                ASAN_POISON_MEMORY_REGION(block.start(), block.capacity());
                kept_.push_back({std::move(block), Clock::now()});
            }
        }
        wake_.notify_one();
    }

    std::size_t bytes() {
        const std::lock_guard lock(mutex_);
        std::size_t total = 0;
        for (const KeptBlock& k : kept_) total += k.block.capacity();
        return total;
    }

    // Gives back every block kept at or before `kept_until`.
    void release(Clock::time_point kept_until) {
        std::unique_lock lock(mutex_);
        release(kept_until, lock);
    }

private:
    void release(Clock::time_point kept_until, std::unique_lock<std::mutex>& lock) {
        // Stable, so that those left stay oldest first and keep() drops the oldest.
        const auto expired =
            std::stable_partition(kept_.begin(), kept_.end(), [&](const KeptBlock& k) { return k.since > kept_until; });
        // No allocation, which could fail on the reaper's thread: at most kMostKept are kept.
        std::array<PageBlock, kMostKept> dropped;
        std::size_t count = 0;
        for (auto k = expired; k != kept_.end(); ++k) dropped[count++] = std::move(k->block);
        kept_.erase(expired, kept_.end());
        lock.unlock();  // a click need not wait while the system takes pages back
        for (PageBlock& block : dropped) block.reset();
        lock.lock();
    }

    bool start_reaper() noexcept {
        if (reaper_started_) return true;
        try {
            kept_.reserve(kMostKept);
            std::thread([this] { reap(); }).detach();
            reaper_started_ = true;
        } catch (const std::exception&) {
        }
        return reaper_started_;
    }

    // Sleeps until the oldest block has waited kKeptFor, gives back what has, and again.
    [[noreturn]] void reap() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (kept_.empty()) {
                wake_.wait(lock);
                continue;
            }
            const auto oldest = std::min_element(
                kept_.begin(), kept_.end(), [](const KeptBlock& a, const KeptBlock& b) { return a.since < b.since; });
            const Clock::time_point due = oldest->since + kKeptFor;
            if (Clock::now() < due) {
                wake_.wait_until(lock, due);
            } else {
                release(Clock::now() - kKeptFor, lock);
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<KeptBlock> kept_;  // oldest first
    bool reaper_started_ = false;
};

// Never destroyed: its thread may still be asleep when the program ends.
KeptBlocks& kept_blocks() {
    static auto* blocks = new KeptBlocks;
    return *blocks;
}

PixelBuffer allocate_large(std::size_t bytes, bool zeroed) {
    const std::size_t capacity = whole_pages(bytes);
    // Owned here until the picture holds it: whatever throws on the way, the block goes back.
    PageBlock block = kept_blocks().take(capacity);
    if (block) {
        FittedBlock fitted = fit_block(std::move(block), capacity);
        if (zeroed) zero(fitted.block.start(), std::min(fitted.used, bytes));
        block = std::move(fitted.block);
    } else {
        block = fresh_block(capacity);
    }
    // The bytes past the picture are not the picture's.
    ASAN_POISON_MEMORY_REGION(block.start() + bytes, block.capacity() - bytes);
    const PixelDeleter deleter{block.capacity()};
    return PixelBuffer(reinterpret_cast<std::uint32_t*>(block.release()), deleter);
}

}  // namespace

void PixelDeleter::operator()(std::uint32_t* pixels) const noexcept {
    if (pixels == nullptr) return;
    if (block_bytes == 0) {
        std::free(pixels);
        return;
    }
    kept_blocks().keep(PageBlock::adopt(reinterpret_cast<char*>(pixels), block_bytes));
}

PixelBuffer allocate_pixels(std::uint64_t words, bool zeroed) {
    const auto bytes = static_cast<std::size_t>(words * 4);
    if (bytes > kSmallPictureBytes) return allocate_large(bytes, zeroed);
    void* p = zeroed ? std::calloc(static_cast<std::size_t>(words), 4) : std::malloc(bytes);
    if (p == nullptr) throw std::bad_alloc();
    return PixelBuffer(static_cast<std::uint32_t*>(p), PixelDeleter{});
}

std::size_t kept_pixel_bytes() { return kept_blocks().bytes(); }

void release_kept_pixels(Clock::time_point kept_until) { kept_blocks().release(kept_until); }

}  // namespace sys
