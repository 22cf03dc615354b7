#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "compositing/BlendParameters.h"
#include "compositing/Keying.h"
#include "platform/system/SysUtils.h"
#include "tests/compositing/CompositeCases.h"

namespace {

TEST(KeyOverlayRow, OnlyTheZeroWordStaysTransparent) {
    struct Row {
        std::uint32_t in, out;
    };
    const std::vector<Row> table{
        {0x00000000, 0x00000000},  // pure black, no alpha: transparent
        {0x00000001, 0xFF000001},  // blue 1
        {0x00000100, 0xFF000100},  // green 1
        {0x00010000, 0xFF010000},  // red 1
        {0x01000000, 0xFF000000},  // black with a stray fourth byte is opaque black
        {0x80102030, 0xFF102030},  // partial alpha becomes full, colours kept
        {0xFF000000, 0xFF000000}, {0xFFFFFFFF, 0xFFFFFFFF}, {0x00FFFFFF, 0xFFFFFFFF},
    };
    // Long enough for the vector loop and its tail; every word appears at every position class.
    std::vector<std::uint32_t> row, expected;
    for (int i = 0; i < 37; ++i) {
        row.push_back(table[static_cast<std::size_t>(i) % table.size()].in);
        expected.push_back(table[static_cast<std::size_t>(i) % table.size()].out);
    }
    const std::uint32_t guard = 0x00ABCDEF;
    row.push_back(guard);
    key_overlay_row(row.data(), static_cast<int>(expected.size()));
    EXPECT_EQ(row.back(), guard) << "wrote past the row's end";
    row.pop_back();
    EXPECT_EQ(row, expected);
}

TEST(KeyOverlayRow, EmptyRowIsLeftAlone) {
    std::uint32_t word = 0x00123456;
    key_overlay_row(&word, 0);
    EXPECT_EQ(word, 0x00123456u);
}

// Surfaces standing in for the loaded pictures: a 24-bit file gives 0 in every fourth byte, a 32-bit
// file the stored byte.
class CompositeOnSurfaces : public ::testing::TestWithParam<composite_cases::Case> {};

TEST_P(CompositeOnSurfaces, GivesExpectedPixels) {
    const auto& c = GetParam();
    std::vector<std::uint32_t> overlay = c.overlay;
    if (c.overlay_bits == 24) {
        for (auto& p : overlay) p &= 0x00FFFFFF;
    }
    for (int y = 0; y < c.overlay_height; ++y) key_overlay_row(overlay.data() + y * c.overlay_width, c.overlay_width);
    const std::vector<std::uint32_t> keyed = overlay;

    std::vector<std::uint32_t> background = c.background;
    graphics::Surface src{overlay.data(), c.overlay_width, c.overlay_height, c.overlay_width * 4};
    graphics::Surface dst{background.data(), c.background_width, c.background_height, c.background_width * 4};
    ASSERT_NE(AlphaBlend(&dst, 0, 0, dst.width, dst.height, &src, 0, 0, src.width, src.height, kOverlayBlend), 0)
        << GetLastError();
    EXPECT_EQ(background, c.expected);
    EXPECT_EQ(overlay, keyed) << "the blend changed its source";
}

INSTANTIATE_TEST_SUITE_P(Cases, CompositeOnSurfaces, ::testing::ValuesIn(composite_cases::all()),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
