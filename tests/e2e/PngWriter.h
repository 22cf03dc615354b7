#pragma once
// Writes an R,G,B image as a PNG file (8 bits a channel, no filtering, zlib-compressed).

#include <string>

#include "tests/e2e/XSession.h"

namespace e2e {

// Returns false when the file cannot be written.
bool write_png(const std::string& path, const Image& image);

}  // namespace e2e
