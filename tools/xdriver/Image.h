#pragma once
// Points, rectangles and captured pixels, in the client coordinates of a window.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

namespace xdriver {

struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
    bool operator==(const Rect&) const = default;
};

// How test messages show a rectangle (found by GoogleTest beside the type).
inline void PrintTo(const Rect& r, std::ostream* out) { *out << r.x << "," << r.y << " " << r.w << "x" << r.h; }

// R,G,B pixels, row by row.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;  // 0x00RRGGBB
    std::uint32_t at(int x, int y) const {
        return rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

}  // namespace xdriver
