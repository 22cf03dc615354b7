#pragma once
// How keyblend-compose writes the composed picture: as PNG (8-bit R,G,B through libpng) or as a 24-bit
// BMP, to a stream or into a file that appears only once it is complete.

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "platform/graphics/Graphics.h"

namespace picture_file {

// One way of writing the picture: a new format is a writer and one row of formats().
struct Format {
    const char* extension;  // that names it, in any case: ".png"
    const char* name;       // in messages: "PNG"
    const char* stored_as;  // what the help says it writes: "an 8-bit RGB PNG file"
    bool (*write)(TBitmap& picture, std::FILE* out);
};

// Every format; the first is the one standard output takes.
std::span<const Format> formats();

// The format that `path`'s extension names; nullptr for none.
const Format* format_of(std::string_view path);

// The extensions as a sentence lists them: ".png or .bmp".
std::string extensions();

// Writes `picture` to `out`, which nothing has written to yet; false when a write fails (errno says why).
bool write(TBitmap& picture, const Format& format, std::FILE* out);

// Writes `picture` to `path` as OutputFile does: complete or not at all. Raises EFCreateError when it
// cannot.
void save(TBitmap& picture, const Format& format, const std::string& path);

}  // namespace picture_file
