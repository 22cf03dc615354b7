#pragma once
// The program relies on this for which overlay pixel lands on which background pixel when the blend
// scales: both the keyed path and the general one sample by it.

#include <cstdint>

namespace graphics {

// Nearest neighbour with pixel-centre sampling: destination pixel i of n (centre i + 0.5) falls on
// source position (i + 0.5) * m / n, and the source pixel containing it is taken. Exact integer form;
// (2i + 1) * m stays below 2^63 for any 32-bit sizes.
inline std::int64_t nearest_source(std::int64_t i, std::int64_t n, std::int64_t m) {
    return ((2 * i + 1) * m) / (2 * n);
}

}  // namespace graphics
