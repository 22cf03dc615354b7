#pragma once
// Everything a BMP file holds before its pixel data. The file header and the 40-byte info header's
// fields are the program's own (platform/graphics/bmp/HeaderWriter.h); the rest is written here.

#include <cstdint>
#include <vector>

#include "tools/bmpwrite/BmpFields.h"

namespace bmpwrite {

// File header, info header, masks, palette and gap for a pixel data of `pixel_data_size` bytes (the
// fields' own pixel_data is not looked at). bfOffBits points just past the gap; bfSize and
// biSizeImage are the true sizes.
std::vector<std::uint8_t> headers(const BmpFields& fields, std::uint64_t pixel_data_size);

}  // namespace bmpwrite
