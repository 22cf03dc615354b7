#pragma once
// Where a row or a pixel of a 32-bit surface lies: rows are a number of bytes apart, which need not be
// a whole number of pixels beyond the row's width.

#include <cstddef>
#include <cstdint>

#include "platform/graphics/Graphics.h"

namespace graphics {

// Row `r` of the rows that start at `first`, `stride_bytes` apart.
inline std::uint32_t* row_at(std::uint32_t* first, std::ptrdiff_t stride_bytes, std::int64_t r) {
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<unsigned char*>(first) +
                                            static_cast<std::ptrdiff_t>(r) * stride_bytes);
}

inline std::uint32_t* pixel_at(const Surface& s, std::int64_t x, std::int64_t y) {
    return row_at(s.bits, s.stride_bytes, y) + x;
}

}  // namespace graphics
