#pragma once
// Whole BMP files in memory: any set of fields, and the plain 24- and 32-bit pictures most callers want.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/bmpwrite/BmpFields.h"

namespace bmpwrite {

// The whole file: the headers for `fields`, then its pixel data.
std::vector<std::uint8_t> write_bmp(const BmpFields& fields);

// A 24-bit picture from 0x00RRGGBB pixels given row by row from the top.
std::vector<std::uint8_t> bmp24(int width, int height, const std::vector<std::uint32_t>& rgb);
// A 32-bit BI_RGB picture from 0xAARRGGBB pixels given row by row from the top.
std::vector<std::uint8_t> bmp32(int width, int height, const std::vector<std::uint32_t>& argb);

// Writes `bytes` as the file `path`, replacing it; throws std::runtime_error when that fails.
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace bmpwrite
