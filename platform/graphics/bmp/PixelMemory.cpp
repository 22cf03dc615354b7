#include "platform/graphics/bmp/PixelMemory.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/system/Parallel.h"

namespace bmp {
namespace {

using Clock = std::chrono::steady_clock;

// Large blocks are whole 2 MiB pages, on 2 MiB boundaries, with the advice to back them with huge pages:
// a fresh 4 KiB page costs far more on its first touch than the copy of its bytes.
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
// A click frees two pictures; a few more cover a picture that changes size between clicks.
constexpr std::size_t kMostKept = 4;
// Zeroing a kept block is spread over the processors in bands of at least this size.
constexpr std::int64_t kZeroBand = std::int64_t{4} << 20;

std::size_t whole_pages(std::size_t bytes) { return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes; }

struct Block {
    char* start = nullptr;
    std::size_t capacity = 0;  // whole huge pages
    Clock::time_point kept_since{};
};

// `capacity` bytes of fresh zero pages, starting on a huge page boundary.
char* map_fresh(std::size_t capacity) {
    const std::size_t mapped = capacity + kHugePageBytes;
    void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    char* const base = static_cast<char*>(p);
    const auto address = reinterpret_cast<std::uintptr_t>(base);
    char* const start = base + ((kHugePageBytes - address % kHugePageBytes) % kHugePageBytes);
    if (start > base) ::munmap(base, static_cast<std::size_t>(start - base));
    char* const end = start + capacity;
    if (end < base + mapped) ::munmap(end, static_cast<std::size_t>((base + mapped) - end));
    // Advice only: where the system has no huge pages it fails and the pages stay small.
    ::madvise(start, capacity, MADV_HUGEPAGE);
    ASAN_UNPOISON_MEMORY_REGION(start, capacity);
    return start;
}

void unmap(const Block& block) noexcept {
    // A later mapping at the same addresses must not find them marked unusable.
    ASAN_UNPOISON_MEMORY_REGION(block.start, block.capacity);
    ::munmap(block.start, block.capacity);
}

// Turns a kept block into one of `capacity`, keeping the pages it already has. Returns its start and how
// many of its first bytes may hold old pixels (the rest are fresh zero pages).
std::pair<char*, std::size_t> resize(const Block& block, std::size_t capacity) {
    if (capacity <= block.capacity) {
        if (capacity < block.capacity) {
            ASAN_UNPOISON_MEMORY_REGION(block.start + capacity, block.capacity - capacity);
            ::munmap(block.start + capacity, block.capacity - capacity);
        }
        return {block.start, capacity};
    }
    char* const grown = map_fresh(capacity);
    // The old pages move to the front of the new block; where they cannot, the block is simply fresh.
    void* moved = ::mremap(block.start, block.capacity, block.capacity, MREMAP_MAYMOVE | MREMAP_FIXED, grown);
    if (moved == MAP_FAILED) {
        unmap(block);
        return {grown, 0};
    }
    ASAN_UNPOISON_MEMORY_REGION(block.start, block.capacity);
    return {grown, block.capacity};
}

void zero(char* start, std::size_t bytes) {
    sys::split_bands(static_cast<std::int64_t>(bytes), kZeroBand, [start](std::int64_t begin, std::int64_t end) {
        std::memset(start + begin, 0, static_cast<std::size_t>(end - begin));
    });
}

// The kept blocks, and the thread that gives them back once they have waited kKeptFor.
class KeptBlocks {
public:
    // The kept block nearest in size: the smallest that holds `capacity`, else the largest.
    std::optional<Block> take(std::size_t capacity) {
        const auto nearer = [capacity](const Block& a, const Block& b) {
            const bool a_holds = a.capacity >= capacity;
            if (a_holds != (b.capacity >= capacity)) return a_holds;
            return a_holds ? a.capacity < b.capacity : a.capacity > b.capacity;
        };
        const std::lock_guard lock(mutex_);
        const auto best = std::min_element(kept_.begin(), kept_.end(), nearer);
        if (best == kept_.end()) return std::nullopt;
        const Block block = *best;
        kept_.erase(best);
        return block;
    }

    void keep(Block block) noexcept {
        std::optional<Block> oldest;
        {
            const std::lock_guard lock(mutex_);
            if (!start_reaper()) {
                oldest = block;  // nothing would ever give it back: give it back now
            } else {
                if (kept_.size() == kMostKept) {
                    oldest = kept_.front();
                    kept_.erase(kept_.begin());
                }
                ASAN_POISON_MEMORY_REGION(block.start, block.capacity);
                block.kept_since = Clock::now();
                kept_.push_back(block);
            }
        }
        wake_.notify_one();
        if (oldest) unmap(*oldest);
    }

    std::size_t bytes() {
        const std::lock_guard lock(mutex_);
        std::size_t total = 0;
        for (const Block& b : kept_) total += b.capacity;
        return total;
    }

    void release(Clock::time_point kept_before) {
        std::vector<Block> expired;
        {
            const std::lock_guard lock(mutex_);
            take_expired(kept_before, expired);
        }
        for (const Block& b : expired) unmap(b);
    }

private:
    void take_expired(Clock::time_point kept_before, std::vector<Block>& expired) {
        const auto end = std::partition(kept_.begin(), kept_.end(),
                                        [&](const Block& b) { return b.kept_since > kept_before; });
        expired.assign(end, kept_.end());
        kept_.erase(end, kept_.end());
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
        std::vector<Block> expired;
        for (;;) {
            if (kept_.empty()) {
                wake_.wait(lock);
                continue;
            }
            const auto oldest = std::min_element(kept_.begin(), kept_.end(), [](const Block& a, const Block& b) {
                return a.kept_since < b.kept_since;
            });
            const Clock::time_point due = oldest->kept_since + kKeptFor;
            if (Clock::now() < due) {
                wake_.wait_until(lock, due);
                continue;
            }
            take_expired(Clock::now() - kKeptFor, expired);
            lock.unlock();
            for (const Block& b : expired) unmap(b);
            expired.clear();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Block> kept_;  // oldest first
    bool reaper_started_ = false;
};

// Never destroyed: its thread may still be asleep when the program ends.
KeptBlocks& kept_blocks() {
    static auto* blocks = new KeptBlocks;
    return *blocks;
}

PixelBuffer allocate_large(std::size_t bytes, bool zeroed) {
    const std::size_t capacity = whole_pages(bytes);
    char* start = nullptr;
    if (const std::optional<Block> kept = kept_blocks().take(capacity)) {
        const auto [resized, used] = resize(*kept, capacity);
        start = resized;
        ASAN_UNPOISON_MEMORY_REGION(start, bytes);
        if (zeroed) zero(start, std::min(used, bytes));
    } else {
        start = map_fresh(capacity);
    }
    // The bytes past the picture are not the picture's.
    ASAN_POISON_MEMORY_REGION(start + bytes, capacity - bytes);
    return PixelBuffer(reinterpret_cast<std::uint32_t*>(start), PixelDeleter{bytes});
}

}  // namespace

void PixelDeleter::operator()(std::uint32_t* pixels) const noexcept {
    if (pixels == nullptr) return;
    if (bytes <= kSmallPictureBytes) {
        std::free(pixels);
        return;
    }
    kept_blocks().keep({reinterpret_cast<char*>(pixels), whole_pages(bytes)});
}

PixelBuffer allocate_pixels(std::uint64_t words, bool zeroed) {
    const auto bytes = static_cast<std::size_t>(words * 4);
    if (bytes > kSmallPictureBytes) return allocate_large(bytes, zeroed);
    void* p = zeroed ? std::calloc(static_cast<std::size_t>(words), 4) : std::malloc(bytes);
    if (p == nullptr) throw std::bad_alloc();
    return PixelBuffer(static_cast<std::uint32_t*>(p), PixelDeleter{bytes});
}

std::size_t kept_pixel_bytes() { return kept_blocks().bytes(); }

void release_kept_pixels() { kept_blocks().release(Clock::time_point::max()); }

}  // namespace bmp
