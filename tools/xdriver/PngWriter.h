#pragma once
// Writes an R,G,B image as a PNG file (8 bits a channel, no filtering, zlib-compressed).

#include <string>

#include "tools/xdriver/Image.h"

namespace xdriver {

// Returns false when the file cannot be written.
bool write_png(const std::string& path, const Image& image);

}  // namespace xdriver
