// The pictures' memory: large blocks a picture frees are handed to the next picture, zeroed when the
// reader needs zeros, and given back to the system once they have waited a few seconds.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/bmp/PixelMemory.h"
#include "tests/support/TempDir.h"
#include "tools/bmpwrite/BmpWriter.h"

namespace {

using bmp::allocate_pixels;
using bmp::kept_pixel_bytes;
using support::TempDir;

constexpr std::uint64_t kMiBWords = (std::uint64_t{1} << 20) / 4;
constexpr std::uint32_t kOld = 0xA5A5A5A5;

class PixelMemory : public ::testing::Test {
protected:
    void SetUp() override { bmp::release_kept_pixels(); }
    void TearDown() override { bmp::release_kept_pixels(); }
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
TEST_F(PixelMemory, AKeptBlockServesTheNextPictureWithZerosWhereAsked) {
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
            bmp::release_kept_pixels();
            bmp::PixelBuffer first = allocate_pixels(t.first, false);
            std::fill_n(first.get(), t.first, kOld);
            const std::uint32_t* const first_start = first.get();
            first.reset();
            EXPECT_GE(kept_pixel_bytes(), t.first * 4);

            const bmp::PixelBuffer second = allocate_pixels(t.second, zeroed);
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

TEST_F(PixelMemory, SmallPicturesAreLeftToMallocAndAtMostFourBlocksAreKept) {
    allocate_pixels(bmp::kSmallPictureBytes / 4, false).reset();
    EXPECT_EQ(kept_pixel_bytes(), 0u);

    std::vector<bmp::PixelBuffer> pictures;
    for (std::uint64_t mib = 6; mib <= 16; mib += 2) pictures.push_back(allocate_pixels(mib * kMiBWords, false));
    for (bmp::PixelBuffer& p : pictures) p.reset();  // 6, 8, ... 16 MiB: the last four are kept
    EXPECT_EQ(kept_pixel_bytes(), std::uint64_t{10 + 12 + 14 + 16} << 20);
}

// Of several kept blocks a picture takes the smallest that holds it, else the largest (which grows).
TEST_F(PixelMemory, APictureTakesTheKeptBlockNearestInSize) {
    std::vector<bmp::PixelBuffer> pictures;
    for (const std::uint64_t mib : {6, 16, 8}) pictures.push_back(allocate_pixels(mib * kMiBWords, false));
    const std::uint32_t* const eight = pictures[2].get();
    pictures.clear();

    const bmp::PixelBuffer seven = allocate_pixels(7 * kMiBWords, false);
    EXPECT_EQ(seven.get(), eight);
    EXPECT_EQ(kept_pixel_bytes(), std::uint64_t{6 + 16} << 20);
    const bmp::PixelBuffer twenty = allocate_pixels(20 * kMiBWords, false);
    EXPECT_EQ(kept_pixel_bytes(), std::uint64_t{6} << 20);
}

TEST_F(PixelMemory, KeptBlocksGoBackToTheSystemAfterWaiting) {
    allocate_pixels(8 * kMiBWords, false).reset();
    const auto freed = std::chrono::steady_clock::now();
    ASSERT_GT(kept_pixel_bytes(), 0u);
    while (kept_pixel_bytes() > 0 && std::chrono::steady_clock::now() - freed < bmp::kKeptFor * 4) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(kept_pixel_bytes(), 0u) << "still kept after " << (bmp::kKeptFor * 4).count() << " s";
    EXPECT_GE(std::chrono::steady_clock::now() - freed, bmp::kKeptFor);
}

#if defined(__SANITIZE_ADDRESS__)
// Kept memory is marked unusable for the sanitizer, so a picture used after it was freed is caught as
// it would be in memory from malloc; so is a write past the picture's end into its block's spare bytes.
TEST_F(PixelMemory, TheSanitizerCatchesUseOfKeptMemoryAndWritesPastThePicture) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the thread that gives kept memory back runs
    EXPECT_DEATH(
        {
            bmp::PixelBuffer picture = allocate_pixels(6 * kMiBWords + 1, false);
            std::uint32_t* const stale = picture.get();
            picture.reset();
            *static_cast<volatile std::uint32_t*>(stale) = 1;
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            const bmp::PixelBuffer picture = allocate_pixels(6 * kMiBWords + 1, false);
            static_cast<volatile std::uint32_t*>(picture.get())[6 * kMiBWords + 1] = 1;
        },
        "use-after-poison");
}
#endif

// A run-length picture leaves the pixels it skips as the zero word, even in memory that held a picture.
TEST_F(PixelMemory, ARunLengthPictureLoadedAfterAnotherReadsZeroWhereItSkips) {
    constexpr int kWidth = 1500, kHeight = 1000;  // 6 MB at 32 bits: a kept block
    const TempDir dir;
    const std::string opaque = dir.file("opaque.bmp"), coded = dir.file("coded.bmp");
    bmpwrite::write_file(opaque, bmpwrite::bmp32(kWidth, kHeight, std::vector<std::uint32_t>(kWidth * kHeight, kOld)));
    bmpwrite::BmpFields fields;
    fields.width = kWidth;
    fields.height = kHeight;
    fields.bit_count = 8;
    fields.compression = bmpwrite::BI_RLE8;
    fields.palette = {0x000000, 0x123456};
    fields.pixel_data = {3, 1, 0, 1};  // three pixels of colour 1 at the bottom left, then the end
    bmpwrite::write_file(coded, bmpwrite::write_bmp(fields));

    {
        TBitmap first;
        first.LoadFromFile(opaque);
        ASSERT_EQ(*static_cast<std::uint32_t*>(first.ScanLine(0)), kOld);
    }
    ASSERT_GT(kept_pixel_bytes(), 0u);
    TBitmap second;
    second.LoadFromFile(coded);
    ASSERT_EQ(kept_pixel_bytes(), 0u) << "the kept block was not used";
    for (int y = 0; y < kHeight; ++y) {
        const auto* row = static_cast<const std::uint32_t*>(second.ScanLine(y));
        const int coloured = y == kHeight - 1 ? 3 : 0;
        ASSERT_TRUE(all_equal(row, coloured, 0x123456)) << "row " << y;
        ASSERT_TRUE(all_equal(row + coloured, kWidth - coloured, 0)) << "row " << y;
    }
}

}  // namespace
