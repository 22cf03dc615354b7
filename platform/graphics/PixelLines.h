#pragma once
// The program relies on this to hand its B,G,R,A pictures on as 3-byte pixels: to the display, which
// takes R,G,B lines, and to the files keyblend-compose writes (PNG rows are R,G,B, BMP rows B,G,R).

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/simd/SimdLevel.h"

namespace graphics {

// `count` pixels of B,G,R,A at `in` written as R,G,B at `out`; the fourth byte is dropped.
void bgra_to_rgb(const std::uint8_t* in, std::uint8_t* out, std::size_t count) noexcept;
// `count` pixels of B,G,R,A at `in` written as B,G,R at `out`; the fourth byte is dropped.
void bgra_to_bgr(const std::uint8_t* in, std::uint8_t* out, std::size_t count) noexcept;

// The ways of doing each, plainest first (the fastest allowed one runs).
using LineKernel = simd::Kernel<void (*)(const std::uint8_t* in, std::uint8_t* out, std::size_t count)>;
std::span<const LineKernel> bgra_to_rgb_kernels();
std::span<const LineKernel> bgra_to_bgr_kernels();

}  // namespace graphics
