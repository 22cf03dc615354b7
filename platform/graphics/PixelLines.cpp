#include "platform/graphics/PixelLines.h"

namespace graphics {

void bgra_to_rgb(const std::uint8_t* in, std::uint8_t* out, std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i, in += 4, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
}

}  // namespace graphics
