#pragma once
// The geometry of pictures and screens: rectangles, and the part of a picture that a click computes.
// Sides are held in 64 bits, so x + width never overflows. The decoder shares this header, which
// includes nothing of the program's.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace graphics {

struct Rect {
    std::int64_t x = 0, y = 0, w = 0, h = 0;

    constexpr std::int64_t right() const noexcept { return x + w; }
    constexpr std::int64_t bottom() const noexcept { return y + h; }
    constexpr bool empty() const noexcept { return w <= 0 || h <= 0; }
};

// A part of a picture: its corner and size within the whole picture, and the whole's size. The one
// way the program says "this much of that picture", from the click's region through the decoder (what
// it keeps) to the blend (what it samples).
struct PartOf {
    std::int64_t x = 0, y = 0, width = 0, height = 0;
    std::int64_t whole_width = 0, whole_height = 0;

    constexpr bool empty() const noexcept { return width <= 0 || height <= 0; }
    // Whether the part is all of a whole that has pixels.
    constexpr bool all() const noexcept {
        return x == 0 && y == 0 && width == whole_width && height == whole_height && !empty();
    }
};

// All of a picture of that size.
constexpr PartOf whole(std::int64_t width, std::int64_t height) noexcept {
    return PartOf{0, 0, width, height, width, height};
}

// The part of `a` that lies in `b`; 0 x 0 when they do not meet.
constexpr Rect intersection(const Rect& a, const Rect& b) noexcept {
    const std::int64_t left = std::max(a.x, b.x);
    const std::int64_t top = std::max(a.y, b.y);
    const std::int64_t right = std::min(a.right(), b.right());
    const std::int64_t bottom = std::min(a.bottom(), b.bottom());
    if (left >= right || top >= bottom) return Rect{left, top, 0, 0};
    return Rect{left, top, right - left, bottom - top};
}

// The part of a picture of that size that `region` covers; 0 x 0 when it covers none.
constexpr PartOf part_within(const Rect& region, std::int64_t width, std::int64_t height) noexcept {
    const Rect r = intersection(region, Rect{0, 0, width, height});
    if (r.empty()) return PartOf{0, 0, 0, 0, width, height};
    return PartOf{r.x, r.y, r.w, r.h, width, height};
}

// Whether `inner` has pixels and every one of them lies in `outer`.
constexpr bool contains(const Rect& outer, const Rect& inner) noexcept {
    return !inner.empty() && inner.x >= outer.x && inner.y >= outer.y && inner.right() <= outer.right() &&
           inner.bottom() <= outer.bottom();
}

constexpr bool overlap(const Rect& a, const Rect& b) noexcept { return !intersection(a, b).empty(); }

// The parts of `area` that none of `holes` covers, as rectangles that do not overlap: what is painted
// around the controls lying over a window, as the window system clips a parent around its children.
inline std::vector<Rect> outside(const Rect& area, const std::vector<Rect>& holes) {
    std::vector<Rect> pieces;
    if (!area.empty()) pieces.push_back(area);
    for (const Rect& hole : holes) {
        std::vector<Rect> left;
        for (const Rect& p : pieces) {
            const Rect h = intersection(p, hole);
            if (h.empty()) {
                left.push_back(p);
                continue;
            }
            // The bands above and below the hole span the piece; those beside it span the hole's rows.
            for (const Rect band : {Rect{p.x, p.y, p.w, h.y - p.y}, Rect{p.x, h.bottom(), p.w, p.bottom() - h.bottom()},
                                    Rect{p.x, h.y, h.x - p.x, h.h}, Rect{h.right(), h.y, p.right() - h.right(), h.h}}) {
                if (!band.empty()) left.push_back(band);
            }
        }
        pieces = std::move(left);
    }
    return pieces;
}

}  // namespace graphics
