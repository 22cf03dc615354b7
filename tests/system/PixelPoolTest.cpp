// The pictures' memory: large blocks a picture frees are handed to the next picture, zeroed when the
// reader needs zeros, and given back to the system once they have waited a few seconds.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/system/PixelPool.h"

namespace {

using sys::allocate_pixels;
using sys::kept_pixel_bytes;

constexpr std::uint64_t kMiBWords = (std::uint64_t{1} << 20) / 4;
constexpr std::uint32_t kOld = 0xA5A5A5A5;

class PixelPool : public ::testing::Test {
protected:
    void SetUp() override { sys::release_kept_pixels(); }
    void TearDown() override { sys::release_kept_pixels(); }
};

bool all_equal(const std::uint32_t* words, std::uint64_t count, std::uint32_t value) {
    return std::all_of(words, words + count, [value](std::uint32_t w) { return w == value; });
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kGrowingKeepsPages = false;  // the sanitizer's allocator gives a larger picture a fresh block
#else
constexpr bool kGrowingKeepsPages = true;
#endif

// A picture freed, then the next one asked for: the same size, smaller, a little and much larger.
TEST_F(PixelPool, AKeptBlockServesTheNextPictureWithZerosWhereAsked) {
    const struct {
        std::uint64_t first, second;  // words
        bool grows;                   // the second needs more whole pages than the first had
    } table[]{
        {8 * kMiBWords, 8 * kMiBWords, false},
        {8 * kMiBWords + 5, 6 * kMiBWords + 3, false},
        {6 * kMiBWords, 7 * kMiBWords + 1, true},
        {5 * kMiBWords, 40 * kMiBWords, true},
    };
    for (const auto& t : table) {
        for (const bool zeroed : {false, true}) {
            SCOPED_TRACE(::testing::Message() << t.first << " then " << t.second << " words, zeroed " << zeroed);
            sys::release_kept_pixels();
            sys::PixelBuffer first = allocate_pixels(t.first, false);
            std::fill_n(first.get(), t.first, kOld);
            const std::uint32_t* const first_start = first.get();
            first.reset();
            EXPECT_GE(kept_pixel_bytes(), t.first * 4);

            const sys::PixelBuffer second = allocate_pixels(t.second, zeroed);
            EXPECT_EQ(kept_pixel_bytes(), 0u) << "the kept block was not taken";
            if (!t.grows) {
                EXPECT_EQ(second.get(), first_start) << "not reused where it lies";
            }
            const std::uint64_t overlap = std::min(t.first, t.second);
            // Asked for zeros, it is all zeros; otherwise the kept pages still hold the old pixels.
            const bool old_pixels = !zeroed && (!t.grows || kGrowingKeepsPages);
            EXPECT_TRUE(all_equal(second.get(), overlap, old_pixels ? kOld : 0));
            EXPECT_TRUE(all_equal(second.get() + overlap, t.second - overlap, 0));
            second.get()[t.second - 1] = 1;  // the whole picture can be written
        }
    }
}

TEST_F(PixelPool, SmallPicturesAreLeftToMallocAndAtMostFourBlocksAreKept) {
    allocate_pixels(sys::kSmallPictureBytes / 4, false).reset();
    EXPECT_EQ(kept_pixel_bytes(), 0u);

    std::vector<sys::PixelBuffer> pictures;
    for (std::uint64_t mib = 6; mib <= 16; mib += 2) pictures.push_back(allocate_pixels(mib * kMiBWords, false));
    for (sys::PixelBuffer& p : pictures) p.reset();  // 6, 8, ... 16 MiB: the last four are kept
    EXPECT_EQ(kept_pixel_bytes(), std::uint64_t{10 + 12 + 14 + 16} << 20);
}

// Blocks given back leave the others in the order they were kept, so the block dropped for one too
// many is still the oldest.
TEST_F(PixelPool, TooManyKeptDropsTheOldestAlsoAfterSomeWereGivenBack) {
    std::vector<sys::PixelBuffer> pictures;
    for (std::uint64_t mib = 6; mib <= 16; mib += 2) pictures.push_back(allocate_pixels(mib * kMiBWords, false));
    pictures[0].reset();
    const auto six_kept = std::chrono::steady_clock::now();
    for (std::size_t i = 1; i <= 3; ++i) pictures[i].reset();
    sys::release_kept_pixels(six_kept);
    ASSERT_EQ(kept_pixel_bytes(), std::uint64_t{8 + 10 + 12} << 20) << "not the 6 MiB block alone given back";
    pictures[4].reset();
    pictures[5].reset();  // a fifth block: the 8 MiB one, kept first of those left, goes
    EXPECT_EQ(kept_pixel_bytes(), std::uint64_t{10 + 12 + 14 + 16} << 20);
}

// Of several kept blocks a picture takes the smallest that holds it, else the largest (which grows).
TEST_F(PixelPool, APictureTakesTheKeptBlockNearestInSize) {
    std::vector<sys::PixelBuffer> pictures;
    for (const std::uint64_t mib : {6u, 16u, 8u}) pictures.push_back(allocate_pixels(mib * kMiBWords, false));
    const std::uint32_t* const eight = pictures[2].get();
    pictures.clear();

    const sys::PixelBuffer seven = allocate_pixels(7 * kMiBWords, false);
    EXPECT_EQ(seven.get(), eight);
    EXPECT_EQ(kept_pixel_bytes(), std::uint64_t{6 + 16} << 20);
    const sys::PixelBuffer twenty = allocate_pixels(20 * kMiBWords, false);
    EXPECT_EQ(kept_pixel_bytes(), std::uint64_t{6} << 20);
}

TEST_F(PixelPool, KeptBlocksGoBackToTheSystemAfterWaiting) {
    allocate_pixels(8 * kMiBWords, false).reset();
    const auto freed = std::chrono::steady_clock::now();
    ASSERT_GT(kept_pixel_bytes(), 0u);
    while (kept_pixel_bytes() > 0 && std::chrono::steady_clock::now() - freed < sys::kKeptFor * 4) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(kept_pixel_bytes(), 0u) << "still kept after " << (sys::kKeptFor * 4).count() << " s";
    EXPECT_GE(std::chrono::steady_clock::now() - freed, sys::kKeptFor);
}

#if defined(__SANITIZE_ADDRESS__)
// Kept memory is marked unusable for the sanitizer, so a picture used after it was freed is caught as
// it would be in memory from malloc; so is a write past the picture's end into its block's spare bytes.
TEST_F(PixelPool, TheSanitizerCatchesUseOfKeptMemoryAndWritesPastThePicture) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the thread that gives kept memory back runs
    EXPECT_DEATH(
        {
            sys::PixelBuffer picture = allocate_pixels(6 * kMiBWords + 1, false);
            std::uint32_t* const stale = picture.get();
            picture.reset();
            *static_cast<volatile std::uint32_t*>(stale) = 1;
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            const sys::PixelBuffer picture = allocate_pixels(6 * kMiBWords + 1, false);
            static_cast<volatile std::uint32_t*>(picture.get())[6 * kMiBWords + 1] = 1;
        },
        "use-after-poison");
}
#endif

}  // namespace
