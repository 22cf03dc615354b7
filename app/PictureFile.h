#pragma once
// How keyblend-compose writes the composed picture: as PNG (8-bit R,G,B through libpng) or as a 24-bit
// BMP, to a stream or into a file that appears only once it is complete.

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/graphics/Graphics.h"

namespace picture_file {

enum class Format { png, bmp };

// The format that `path`'s extension names (.png or .bmp, in any case); false for any other.
bool format_of(std::string_view path, Format& format);

// Writes `picture` to `out`, which nothing has written to yet; false when a write fails (errno says why).
bool write(TBitmap& picture, Format format, std::FILE* out);

// Writes `picture` to a new file beside `path` and renames it to `path` once it is complete, so that
// `path` is either left as it was or holds the whole picture. Raises EFCreateError when it cannot.
void save(TBitmap& picture, Format format, const std::string& path);

}  // namespace picture_file
