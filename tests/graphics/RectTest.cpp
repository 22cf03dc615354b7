// The parts of a rectangle around holes: what a painting covers around the controls above it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/graphics/Rect.h"

namespace graphics {
namespace {

// Every pixel of `area` once: counted per pixel, how many pieces cover it.
std::vector<int> coverage(const Rect& area, const std::vector<Rect>& pieces) {
    // The counts are laid out row after row with no padding, so the 30 by 20 area below takes 600
    // of them, all starting at zero.
    std::vector<int> count(static_cast<std::size_t>(area.w * area.h), 0);
    for (const Rect& p : pieces) {
        for (std::int64_t y = p.y; y < p.bottom(); ++y) {
            for (std::int64_t x = p.x; x < p.right(); ++x) {
                // The test has to come before the count: in an area 30 wide, x = 30 on row 0 would
                // otherwise be counted as the first pixel of row 1.
                if (x >= area.x && x < area.right() && y >= area.y && y < area.bottom()) {
                    ++count[static_cast<std::size_t>((y - area.y) * area.w + (x - area.x))];
                } else {
                    ADD_FAILURE() << "a piece leaves the area at " << x << "," << y;
                }
            }
        }
    }
    return count;
}

// A count of 0 outside the holes is a gap and a count of 2 is an overlap, so comparing with
// exactly 0 or 1 catches both.
TEST(Outside, PiecesCoverTheAreaOnceExceptUnderTheHoles) {
    const Rect area{0, 0, 30, 20};
    const struct {
        const char* what;
        std::vector<Rect> holes;
    } cases[] = {
        {"no hole", {}},
        {"a hole inside", {{10, 8, 7, 4}}},
        {"a hole across a corner", {{-5, -5, 10, 10}}},
        {"a hole across a whole side", {{-1, 15, 40, 10}}},
        {"a hole covering everything", {{-1, -1, 40, 40}}},
        {"a hole outside", {{40, 40, 5, 5}}},
        {"an empty hole", {{5, 5, 0, 3}}},
        {"two overlapping holes", {{5, 5, 10, 10}, {10, 10, 10, 5}}},
        {"two holes apart", {{1, 1, 3, 3}, {20, 10, 5, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<int> count = coverage(area, outside(area, c.holes));
        for (std::int64_t y = 0; y < area.h; ++y) {
            for (std::int64_t x = 0; x < area.w; ++x) {
                // Right and bottom edges are exclusive. The empty hole at x = 5 with width 0
                // therefore contains no pixel, as x >= 5 and x < 5 cannot both hold, and the whole
                // area must still be covered.
                const bool in_hole = std::any_of(c.holes.begin(), c.holes.end(), [&](const Rect& h) {
                    return x >= h.x && x < h.right() && y >= h.y && y < h.bottom();
                });
                ASSERT_EQ(count[static_cast<std::size_t>(y * area.w + x)], in_hole ? 0 : 1) << x << "," << y;
            }
        }
    }
}

// An area of width 0 has no pixel to cover although its height is 10.
TEST(Outside, AnEmptyAreaHasNoPieces) { EXPECT_TRUE(outside({5, 5, 0, 10}, {{0, 0, 1, 1}}).empty()); }

}  // namespace
}  // namespace graphics
