#pragma once
// What the pixel readers rely on for the picture's memory: one block of words, zeroed where a reader
// may leave pixels unwritten, and cheap to touch for the first time.

#include <cstdint>

#include "platform/graphics/bmp/BmpDecoder.h"

namespace bmp {

// `words` pixel words; throws std::bad_alloc when there is no memory for them.
PixelBuffer allocate_pixels(std::uint64_t words, bool zeroed);

}  // namespace bmp
