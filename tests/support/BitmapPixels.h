#pragma once
// A 32-bit picture's pixel words, row by row from the top, through one ScanLine address per row; and
// what a picture loaded as a stretch samples it (TBitmap::LoadSampled) must hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/NearestSampling.h"

namespace support {

inline std::vector<std::uint32_t> pixels_of(TBitmap& picture) {
    std::vector<std::uint32_t> all;
    for (int y = 0; y < picture.Height(); ++y) {
        const auto* row = static_cast<const std::uint32_t*>(picture.ScanLine(y));
        all.insert(all.end(), row, row + picture.Width());
    }
    return all;
}

// That `sampled`, loaded from `whole`'s file as a stretch over `width` x `height` samples it, keeps
// only what that stretch takes and, scaled over that size, gives what `whole` gives, pixel for pixel.
inline void expect_sampled_as_stretch(TBitmap& sampled, TBitmap& whole, int width, int height) {
    ASSERT_EQ(sampled.Width(), std::min(width, whole.Width()));
    ASSERT_EQ(sampled.Height(), std::min(height, whole.Height()));
    EXPECT_TRUE(sampled.Part().all());
    const auto at = [&](TBitmap& b, int x, int y) {
        const auto sx = graphics::nearest_source(x, width, b.Width());
        const auto sy = graphics::nearest_source(y, height, b.Height());
        return static_cast<const std::uint32_t*>(b.ScanLine(static_cast<int>(sy)))[sx];
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            ASSERT_EQ(at(sampled, x, y), at(whole, x, y)) << "at " << x << "," << y;
        }
    }
}

}  // namespace support
