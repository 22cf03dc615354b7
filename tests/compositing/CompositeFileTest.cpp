// The same cases as KeyingTest, through real BMP files and the click's own compose(); and a background of
// several bands, composed whole and band by band (compose_bands, as keyblend-compose writes it).

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "compositing/Compose.h"
#include "platform/graphics/Graphics.h"
#include "platform/system/Parallel.h"
#include "platform/system/SysUtils.h"
#include "tests/compositing/CompositeCases.h"
#include "tests/support/BitmapPixels.h"
#include "tests/support/ReferenceComposition.h"
#include "tools/bmpwrite/BmpWriter.h"

namespace {

class CompositeThroughFiles : public ::testing::TestWithParam<composite_cases::Case> {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("keyblend-composite-" + std::to_string(::getpid()) + "-" + GetParam().name);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_P(CompositeThroughFiles, GivesExpectedPixels) {
    const auto& c = GetParam();
    const std::string background_path = (dir_ / "background.bmp").string();
    const std::string overlay_path = (dir_ / "overlay.bmp").string();
    bmpwrite::write_file(background_path, bmpwrite::bmp24(c.background_width, c.background_height, c.background));
    bmpwrite::write_file(overlay_path, c.overlay_bits == 24
                                           ? bmpwrite::bmp24(c.overlay_width, c.overlay_height, c.overlay)
                                           : bmpwrite::bmp32(c.overlay_width, c.overlay_height, c.overlay));

    TBitmap background;
    ASSERT_TRUE(compose(background_path, overlay_path, background)) << GetLastError();
    EXPECT_EQ(support::pixels_of(background), c.expected);
}

// A background of several bands (2 MiB of pixels: 349 rows of 1501) in a file, an overlay with pure-black
// pixels over it, and the composition the rules give.
class CompositeInBands : public ::testing::Test {
protected:
    static constexpr int kWidth = 1501, kHeight = 800, kOverlayWidth = 97, kOverlayHeight = 61;

    void SetUp() override {
        std::vector<std::uint32_t> background, overlay;
        for (int i = 0; i < kWidth * kHeight; ++i) {
            background.push_back(static_cast<std::uint32_t>(i) * 2654435761u >> 8);
        }
        for (int i = 0; i < kOverlayWidth * kOverlayHeight; ++i) {
            overlay.push_back(i % 5 == 0 ? 0u : (static_cast<std::uint32_t>(i) * 40503u & 0xFFFFFFu) | 1u);
        }
        dir_ =
            std::filesystem::temp_directory_path() / ("keyblend-bands-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        background_path_ = (dir_ / "background.bmp").string();
        overlay_path_ = (dir_ / "overlay.bmp").string();
        bmpwrite::write_file(background_path_, bmpwrite::bmp24(kWidth, kHeight, background));
        bmpwrite::write_file(overlay_path_, bmpwrite::bmp24(kOverlayWidth, kOverlayHeight, overlay));
        expected_ = support::reference_composition(kWidth, kHeight, background, kOverlayWidth, kOverlayHeight, overlay);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const std::size_t over = support::covering_pixel(x, y, kWidth, kHeight, kOverlayWidth, kOverlayHeight);
                if (overlay[over] != 0) expected_[static_cast<std::size_t>(y * kWidth + x)] |= 0xFF000000u;  // opaque
            }
        }
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
    std::string background_path_, overlay_path_;
    std::vector<std::uint32_t> expected_;
};

// Read and laid over band by band on one thread and on two: the composition the rules give, and the
// same as the one composed from the region path (which reads the part and blends it after).
TEST_F(CompositeInBands, ALargeBackgroundIsTheReferenceComposition) {
    for (const int threads : {1, 2}) {
        const sys::ThreadShare share(threads);
        TBitmap whole;
        ASSERT_TRUE(compose(background_path_, overlay_path_, whole)) << GetLastError();
        EXPECT_TRUE(support::pixels_of(whole) == expected_) << threads << " thread(s)";
        // All but the last row: the part is read first and blended after.
        TBitmap part;
        ASSERT_TRUE(compose_region(background_path_, overlay_path_, part, {0, 0, kWidth, kHeight - 1}));
        const std::vector<std::uint32_t> all = support::pixels_of(whole);
        EXPECT_TRUE(support::pixels_of(part) == std::vector<std::uint32_t>(all.begin(), all.end() - kWidth))
            << threads << " thread(s)";
    }
}

// compose_bands() hands every band over once, in the order asked for, each the composition's rows: on
// one thread, and on two, where the next band is composed on a thread of its own while the sink holds
// the one before. Call after call, each in the band memory the call before gave back. A sink that stops
// at the first band is handed no other, whatever the thread beside it was doing.
TEST_F(CompositeInBands, BandsHandedOverInEitherOrderAreTheComposition) {
    TBitmap overlay;
    const graphics::Surface prepared = load_prepared_overlay(overlay_path_, overlay);
    const std::optional<graphics::FileOutline> outline = graphics::outline_of_file(background_path_);
    ASSERT_TRUE(outline && outline->rows_apart);
    for (const int threads : {1, 2}) {
        const sys::ThreadShare share(threads);
        for (const BandOrder order : {BandOrder::top_first, BandOrder::bottom_first}) {
            const bool top_first = order == BandOrder::top_first;
            std::vector<std::vector<std::uint32_t>> bands;
            const BandsEnd end =
                compose_bands(background_path_, *outline, prepared, order, [&](const graphics::Surface& band) {
                    EXPECT_EQ(band.width, kWidth);
                    EXPECT_EQ(band.stride_bytes, std::ptrdiff_t{kWidth} * 4);
                    bands.emplace_back(band.bits, band.bits + std::ptrdiff_t{band.width} * band.height);
                    return true;
                });
            ASSERT_EQ(end, BandsEnd::done) << threads << " thread(s)";
            ASSERT_GT(bands.size(), 1u) << "a single band";
            if (!top_first) std::reverse(bands.begin(), bands.end());
            std::vector<std::uint32_t> all;
            for (const std::vector<std::uint32_t>& band : bands) all.insert(all.end(), band.begin(), band.end());
            EXPECT_TRUE(all == expected_) << threads << " thread(s), " << (top_first ? "top" : "bottom") << " first";
        }
        int handed = 0;
        EXPECT_EQ(compose_bands(background_path_, *outline, prepared, BandOrder::top_first,
                                [&](const graphics::Surface&) {
                                    ++handed;
                                    return false;
                                }),
                  BandsEnd::stopped);
        EXPECT_EQ(handed, 1) << threads << " thread(s)";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CompositeThroughFiles, ::testing::ValuesIn(composite_cases::all()),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
