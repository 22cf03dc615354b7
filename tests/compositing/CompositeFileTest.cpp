// The same cases as KeyingTest, through real BMP files and the click's own compose().

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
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
    const BlendResult blended = compose(background_path, overlay_path, background);
    ASSERT_TRUE(blended) << blended.error;
    EXPECT_EQ(support::pixels_of(background), c.expected);
}

// A background of several bands (2 MiB of pixels: 349 rows of 1501), read and laid over band by band on
// one thread and on two: the composition the rules give, and the same as the one composed from the
// region path (which reads the part and blends it after).
TEST(CompositeInBands, ALargeBackgroundIsTheReferenceComposition) {
    constexpr int kWidth = 1501, kHeight = 800, kOverlayWidth = 97, kOverlayHeight = 61;
    std::vector<std::uint32_t> background, overlay;
    for (int i = 0; i < kWidth * kHeight; ++i) background.push_back(static_cast<std::uint32_t>(i) * 2654435761u >> 8);
    for (int i = 0; i < kOverlayWidth * kOverlayHeight; ++i) {
        overlay.push_back(i % 5 == 0 ? 0u : (static_cast<std::uint32_t>(i) * 40503u & 0xFFFFFFu) | 1u);
    }
    const auto dir = std::filesystem::temp_directory_path() / ("keyblend-bands-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string background_path = (dir / "background.bmp").string(),
                      overlay_path = (dir / "overlay.bmp").string();
    bmpwrite::write_file(background_path, bmpwrite::bmp24(kWidth, kHeight, background));
    bmpwrite::write_file(overlay_path, bmpwrite::bmp24(kOverlayWidth, kOverlayHeight, overlay));
    std::vector<std::uint32_t> expected =
        support::reference_composition(kWidth, kHeight, background, kOverlayWidth, kOverlayHeight, overlay);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::size_t over = support::covering_pixel(x, y, kWidth, kHeight, kOverlayWidth, kOverlayHeight);
            if (overlay[over] != 0) expected[static_cast<std::size_t>(y * kWidth + x)] |= 0xFF000000u;  // opaque
        }
    }
    for (const int threads : {1, 2}) {
        const sys::ThreadShare share(threads);
        TBitmap whole;
        const BlendResult blended = compose(background_path, overlay_path, whole);
        ASSERT_TRUE(blended) << blended.error;
        EXPECT_TRUE(support::pixels_of(whole) == expected) << threads << " thread(s)";
        // All but the last row: the part is read first and blended after.
        TBitmap part;
        ASSERT_TRUE(compose_region(background_path, overlay_path, part, {0, 0, kWidth, kHeight - 1}));
        const std::vector<std::uint32_t> all = support::pixels_of(whole);
        EXPECT_TRUE(support::pixels_of(part) == std::vector<std::uint32_t>(all.begin(), all.end() - kWidth))
            << threads << " thread(s)";
    }
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, CompositeThroughFiles, ::testing::ValuesIn(composite_cases::all()),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
