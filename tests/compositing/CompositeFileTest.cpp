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
#include "platform/system/SysUtils.h"
#include "tests/compositing/CompositeCases.h"
#include "tests/support/BitmapPixels.h"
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

INSTANTIATE_TEST_SUITE_P(Cases, CompositeThroughFiles, ::testing::ValuesIn(composite_cases::all()),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
