// What the window's canvas hands the display for a picture painted at an offset, worked out without a
// display: each client pixel that the picture covers, outside the controls, once, with the picture's
// pixel there as R,G,B; nothing else.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/forms/WindowCanvas.h"
#include "tools/bmpwrite/BmpWriter.h"

namespace {

constexpr int kClientWidth = 9, kClientHeight = 7;
constexpr std::uint32_t kUnpainted = 0xFFFFFFFF;

// 5 x 4, every pixel its own colour, with a fourth byte that painting drops.
constexpr int kPictureWidth = 5, kPictureHeight = 4;
std::uint32_t picture_rgb(int x, int y) { return static_cast<std::uint32_t>(0x102030 + x * 0x010000 + y * 0x000101); }

struct Painted {
    std::vector<std::uint32_t> rgb = std::vector<std::uint32_t>(kClientWidth * kClientHeight, kUnpainted);
    int repainted = 0;  // pixels handed over more than once
};

// The client area as the display would show it after the pieces, each line asked for in two parts as
// a display may ask.
Painted paint(TBitmap& picture, int x, int y, const std::vector<graphics::Rect>& controls) {
    Painted out;
    for (const forms::PaintPiece& piece : forms::paint_pieces(picture, x, y, kClientWidth, kClientHeight, controls)) {
        const int w = static_cast<int>(piece.area.w), half = w / 2;
        std::vector<std::uint8_t> line(static_cast<std::size_t>(w) * 3);
        for (int row = 0; row < piece.area.h; ++row) {
            piece.rgb_line(0, row, half, line.data());
            piece.rgb_line(half, row, w - half, line.data() + 3 * half);
            for (int i = 0; i < w; ++i) {
                const auto at = static_cast<std::size_t>((piece.area.y + row) * kClientWidth + piece.area.x + i);
                if (out.rgb[at] != kUnpainted) ++out.repainted;
                const std::uint8_t* p = line.data() + 3 * i;
                out.rgb[at] = static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
            }
        }
    }
    return out;
}

struct Offset {
    const char* name;
    int x, y;
};

void PrintTo(const Offset& o, std::ostream* out) { *out << o.x << "," << o.y; }

class WindowCanvasOffset : public ::testing::TestWithParam<Offset> {};

TEST_P(WindowCanvasOffset, PaintsThePictureFromItsCornerAtTheOffsetClippedAndAroundTheControls) {
    std::vector<std::uint32_t> argb;
    for (int y = 0; y < kPictureHeight; ++y) {
        for (int x = 0; x < kPictureWidth; ++x) argb.push_back(0x7F000000 | picture_rgb(x, y));
    }
    TBitmap picture;
    picture.LoadFromMemory(bmpwrite::bmp32(kPictureWidth, kPictureHeight, argb));
    picture.SetPixelFormat(pf32bit);
    const graphics::Rect control{5, 3, 2, 1};

    const Offset at = GetParam();
    const Painted painted = paint(picture, at.x, at.y, {control});
    EXPECT_EQ(painted.repainted, 0);
    for (int y = 0; y < kClientHeight; ++y) {
        for (int x = 0; x < kClientWidth; ++x) {
            const int px = x - at.x, py = y - at.y;
            const bool covered = px >= 0 && py >= 0 && px < kPictureWidth && py < kPictureHeight;
            const bool under_control = x >= control.x && x < control.right() && y >= control.y && y < control.bottom();
            const std::uint32_t expected = covered && !under_control ? picture_rgb(px, py) : kUnpainted;
            EXPECT_EQ(painted.rgb[static_cast<std::size_t>(y * kClientWidth + x)], expected) << "at " << x << "," << y;
        }
    }
}

// Inside, across the right and bottom edges, across the left and top edges, and wholly outside.
INSTANTIATE_TEST_SUITE_P(WindowCanvas, WindowCanvasOffset,
                         ::testing::Values(Offset{"Inside", 3, 2}, Offset{"AcrossTheFarEdges", 6, 5},
                                           Offset{"AcrossTheNearEdges", -2, -1}, Offset{"Outside", 9, 0}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
