#pragma once
// Paeth's predictor over a row of R,G,B bytes: every row of keyblend-compose's PNG goes through it, so
// it has a kernel for each vector level.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/simd/SimdLevel.h"

namespace png {

// out[i] = x[i] - paeth(x[i - 3], up[i], up[i - 3]) for i in [from, count), where paeth() is the one
// of its three bytes (left, above, above left) nearest to left + above - above left. Every byte from
// `from` on has three before it in both rows.
void paeth_row(const std::uint8_t* x, const std::uint8_t* up, std::uint8_t* out, std::size_t from,
               std::size_t count) noexcept;

// The ways of doing it, plainest first (the fastest allowed one runs).
using PaethKernel = simd::Kernel<void (*)(const std::uint8_t* x, const std::uint8_t* up, std::uint8_t* out,
                                          std::size_t from, std::size_t count)>;
std::span<const PaethKernel> paeth_kernels();

}  // namespace png
