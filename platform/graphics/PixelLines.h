#pragma once
// The program relies on this to hand its B,G,R,A pictures to the display, which takes R,G,B lines.

#include <cstddef>
#include <cstdint>

namespace graphics {

// `count` pixels of B,G,R,A at `in` written as R,G,B at `out`; the fourth byte is dropped.
void bgra_to_rgb(const std::uint8_t* in, std::uint8_t* out, std::size_t count) noexcept;

}  // namespace graphics
