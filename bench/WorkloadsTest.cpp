// The benchmark's pictures must be what the figures claim: the overlay about 40 % pure black, the same
// picture whether stored with 24 or 32 bits, the composed picture written back bit for bit, and its
// checksum the FNV-1a that the tools print.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/ClickPipeline.h"
#include "bench/Workloads.h"
#include "tests/support/BitmapPixels.h"
#include "tools/bmpwrite/BmpWriter.h"

namespace {

class BenchWorkloads : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("keyblend-workloads-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
};

TEST_F(BenchWorkloads, OverlayIsAboutFortyPerCentPureBlackAndTheSameAtBothDepths) {
    // An odd width, so the 24-bit rows carry padding.
    const bench::Workload at24{"T24", 90, 50, 61, 37, 24};
    const bench::Workload at32{"T32", 90, 50, 61, 37, 32};
    const auto files24 = bench::write_workload(at24, dir_.string());
    const auto files32 = bench::write_workload(at32, dir_.string());

    TBitmap overlay24;
    overlay24.LoadFromFile(files24.overlay);
    overlay24.SetPixelFormat(pf32bit);
    TBitmap overlay32;
    overlay32.LoadFromFile(files32.overlay);
    ASSERT_EQ(overlay24.Width(), 61);
    ASSERT_EQ(overlay24.Height(), 37);
    const auto p24 = support::pixels_of(overlay24);
    EXPECT_EQ(p24, support::pixels_of(overlay32));

    std::size_t black = 0;
    for (const std::uint32_t p : p24) black += (p & 0xFFFFFFu) == 0 ? 1 : 0;
    const double share = static_cast<double>(black) / static_cast<double>(p24.size());
    EXPECT_GT(share, 0.30);
    EXPECT_LT(share, 0.50);

    TBitmap background24;
    background24.LoadFromFile(files24.background);
    background24.SetPixelFormat(pf32bit);
    TBitmap background32;
    background32.LoadFromFile(files32.background);
    EXPECT_EQ(background24.Width(), 90);
    EXPECT_EQ(support::pixels_of(background24), support::pixels_of(background32));
}

TEST_F(BenchWorkloads, ComposedPictureIsWrittenBackExactly) {
    const bench::Workload w{"C", 33, 21, 16, 10, 24};
    const auto files = bench::write_workload(w, dir_.string());
    TBitmap composed;
    ASSERT_TRUE(bench::run_click(files.background, files.overlay, composed));

    const std::string out = (dir_ / "out.bmp").string();
    bench::write_bmp32(out, *composed.Canvas()->Handle());
    TBitmap reread;
    reread.LoadFromFile(out);
    EXPECT_EQ(reread.PixelFormat(), pf32bit);
    EXPECT_EQ(support::pixels_of(reread), support::pixels_of(composed));
}

// FNV-1a (64 bits) over the bytes 01 to 10 (hex), worked out apart from the code; the rows taken from
// the bottom would give 101d6e3e22987275.
TEST_F(BenchWorkloads, ChecksumIsFnv1aOverThePixelBytesTopRowFirst) {
    const std::string path = (dir_ / "known.bmp").string();
    bmpwrite::write_file(path, bmpwrite::bmp32(2, 2, {0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D}));
    TBitmap picture;
    picture.LoadFromFile(path);
    EXPECT_EQ(bench::pixel_checksum(picture), 0xe7ecfb4f6e006495u);
}

TEST_F(BenchWorkloads, PaintPreparationTurnsOnlyTheVisiblePartIntoRgb) {
    const bench::Workload w{"P", 40, 30, 20, 15, 24};
    const auto files = bench::write_workload(w, dir_.string());
    TBitmap composed;
    ASSERT_TRUE(bench::run_click(files.background, files.overlay, composed));
    std::vector<std::uint8_t> line;
    bench::prepare_visible_rgb(composed, 0, 0, 25, 10, line);
    ASSERT_EQ(line.size(), 25u * 3);
    // The line buffer holds the last visible row, red first.
    const auto* last = static_cast<const std::uint8_t*>(composed.ScanLine(9));
    for (int x = 0; x < 25; ++x) {
        EXPECT_EQ(line[static_cast<std::size_t>(x) * 3 + 0], last[x * 4 + 2]);
        EXPECT_EQ(line[static_cast<std::size_t>(x) * 3 + 1], last[x * 4 + 1]);
        EXPECT_EQ(line[static_cast<std::size_t>(x) * 3 + 2], last[x * 4 + 0]);
    }
    // Painted at -4,3 the window shows the picture's columns 4 to 28, and its row 6 last.
    bench::prepare_visible_rgb(composed, -4, 3, 25, 10, line);
    ASSERT_EQ(line.size(), 25u * 3);
    const auto* shifted = static_cast<const std::uint8_t*>(composed.ScanLine(6));
    for (int x = 0; x < 25; ++x) {
        EXPECT_EQ(line[static_cast<std::size_t>(x) * 3 + 0], shifted[(x + 4) * 4 + 2]);
        EXPECT_EQ(line[static_cast<std::size_t>(x) * 3 + 1], shifted[(x + 4) * 4 + 1]);
        EXPECT_EQ(line[static_cast<std::size_t>(x) * 3 + 2], shifted[(x + 4) * 4 + 0]);
    }
}

// Between the clicks of a repeated run the files are written anew: larger than the rewrite's 4 MiB
// buffer, a file keeps every byte and its size, and its modification time moves.
TEST_F(BenchWorkloads, RewritingAFileKeepsItsBytesAndChangesIt) {
    const std::string path = (dir_ / "picture.bmp").string();
    std::vector<char> bytes((std::size_t{9} << 20) + 7);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + i / 4093);
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }
    const auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(path, old_time);

    bench::rewrite_in_place(path);

    EXPECT_GT(std::filesystem::last_write_time(path), old_time);
    std::vector<char> after(bytes.size() + 1);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    const std::size_t read = std::fread(after.data(), 1, after.size(), f);
    std::fclose(f);
    ASSERT_EQ(read, bytes.size());
    after.resize(read);
    EXPECT_TRUE(after == bytes);
}

}  // namespace
