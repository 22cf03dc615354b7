// A picture that cannot be made from the kept block it took must give that block back to the system,
// never lose it. This program replaces operator new so that a test can make this thread's allocations
// fail; the pool's own threads allocate as usual.

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <ostream>
#include <string>

#include "platform/system/AddressSanitizer.h"
#include "platform/system/Parallel.h"
#include "platform/system/PixelPool.h"

#if defined(KEYBLEND_ADDRESS_SANITIZER)
// From the sanitizer's allocator interface, whose header GCC does not ship.
extern "C" int __sanitizer_get_ownership(const volatile void* p);

// A picture larger than any address space must come back as std::bad_alloc, as it does without the
// sanitizer, not end the test.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {
thread_local bool failing = false;
}  // namespace

// Every scalar form, so that under the address sanitizer each allocation is released by its own kind.
void* operator new(std::size_t size) {
    if (failing) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return failing ? nullptr : std::malloc(size == 0 ? 1 : size);
}
// Not inlined, so that the compiler does not take free() after operator new for a mismatch.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

constexpr std::uint64_t kKeptWords = (std::uint64_t{8} << 20) / 4;

// Whether the memory at `start` is still the process's: allocated (the sanitizer's allocator hands
// out the blocks) or mapped.
bool held(void* start) {
#if defined(KEYBLEND_ADDRESS_SANITIZER)
    return __sanitizer_get_ownership(start) != 0;
#else
    unsigned char resident = 0;
    return ::mincore(start, 1, &resident) == 0;
#endif
}

struct Failure {
    const char* name;
    std::uint64_t words;  // the picture asked for after the kept block's
    bool zeroed;
    bool allocations_fail;  // on this thread, while the picture is made
};

void PrintTo(const Failure& f, std::ostream* out) {
    *out << f.words << " words" << (f.zeroed ? ", zeroed" : "") << (f.allocations_fail ? ", allocations failing" : "");
}

class FailedPicture : public ::testing::TestWithParam<Failure> {};

TEST_P(FailedPicture, GivesTheKeptBlockItTookBackToTheSystem) {
    const Failure f = GetParam();
    if (f.allocations_fail && sys::worker_count() < 2) {
        GTEST_SKIP() << "zeroing on one thread allocates nothing that could fail";
    }
    sys::release_kept_pixels();
    sys::PixelBuffer first = sys::allocate_pixels(kKeptWords, false);
    void* const block = first.get();
    first.reset();
    ASSERT_GT(sys::kept_pixel_bytes(), 0u);

    bool threw = false;
    failing = f.allocations_fail;
    try {
        const sys::PixelBuffer second = sys::allocate_pixels(f.words, f.zeroed);
    } catch (const std::bad_alloc&) {
        threw = true;
    }
    failing = false;
    ASSERT_TRUE(threw) << "the picture was made";
    EXPECT_EQ(sys::kept_pixel_bytes(), 0u);
    EXPECT_FALSE(held(block)) << "the block is neither kept nor given back";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedPicture,
    ::testing::Values(Failure{"GrowingIt", std::uint64_t{1} << 46, false, false},  // 256 TiB: no address space holds it
                      Failure{"ZeroingIt", kKeptWords, true, true}),  // the split over threads cannot start
    [](const ::testing::TestParamInfo<Failure>& c) { return std::string(c.param.name); });

}  // namespace
