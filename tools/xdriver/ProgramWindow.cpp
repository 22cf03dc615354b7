#include "tools/xdriver/ProgramWindow.h"

#include <algorithm>

namespace xdriver {

Point button_centre() {
    const Rect& b = program_window().button;
    return {b.x + b.w / 2, b.y + b.h / 2};
}

Image with_painting(const Image& window, int width, int height, const std::vector<std::uint32_t>& rgb, Point origin) {
    Image painted = window;
    const Rect& button = program_window().button;
    for (int y = std::max(origin.y, 0); y < std::min(origin.y + height, painted.height); ++y) {
        for (int x = std::max(origin.x, 0); x < std::min(origin.x + width, painted.width); ++x) {
            if (button.contains(x, y)) continue;
            painted.rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(painted.width) +
                        static_cast<std::size_t>(x)] =
                rgb[static_cast<std::size_t>(y - origin.y) * static_cast<std::size_t>(width) +
                    static_cast<std::size_t>(x - origin.x)];
        }
    }
    return painted;
}

Rect drawn_bounds(const Image& image) {
    const std::uint32_t face = program_window().face;
    int left = image.width, top = image.height, right = -1, bottom = -1;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.at(x, y) == face) continue;
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? Rect{} : Rect{left, top, right - left + 1, bottom - top + 1};
}

bool shows_ready_window(const Image& now, const Image& before) {
    const std::uint32_t face = program_window().face;
    if (now.rgb.empty() || now.at(5, 5) != face || now.rgb != before.rgb) return false;
    const Rect drawn = drawn_bounds(now);
    constexpr int kEdges = 4;
    for (int y = drawn.y + kEdges; y < drawn.y + drawn.h - kEdges; ++y) {
        for (int x = drawn.x + kEdges; x < drawn.x + drawn.w - kEdges; ++x) {
            if (now.at(x, y) != face) return true;
        }
    }
    return false;
}

}  // namespace xdriver
