#pragma once
// A 32-bit picture's pixel words, row by row from the top, through one ScanLine address per row.

#include <cstdint>
#include <vector>

#include "platform/graphics/Graphics.h"

namespace support {

inline std::vector<std::uint32_t> pixels_of(TBitmap& picture) {
    std::vector<std::uint32_t> all;
    for (int y = 0; y < picture.Height(); ++y) {
        const auto* row = static_cast<const std::uint32_t*>(picture.ScanLine(y));
        all.insert(all.end(), row, row + picture.Width());
    }
    return all;
}

}  // namespace support
