#pragma once
// How keyblend-compose writes the composed picture: as PNG (8-bit R,G,B through libpng) or as a 24-bit
// BMP, to a stream or into a file that appears only once it is complete.

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "compositing/Compose.h"
#include "platform/graphics/Graphics.h"

namespace picture_file {

// zlib's scale for PNG: 0 stores, 9 packs hardest. The default is the fastest that packs at all.
inline constexpr int kDefaultPngLevel = 1;
inline constexpr int kMostPngLevel = 9;

// What a writer may be asked for beside the picture; each takes what concerns it.
struct WriteOptions {
    int png_level = kDefaultPngLevel;
};

// Writes a picture as its rows are finished: begin() with the whole picture's size, then bands of
// whole rows (each band's own rows top-down) in the format's order, then end(). Each returns false when
// a write fails (errno says why); nothing is written after that.
class BandWriter {
public:
    virtual ~BandWriter() = default;
    virtual bool begin(int width, int height) = 0;
    virtual bool rows(const graphics::Surface& band) = 0;
    virtual bool end() = 0;
};

// One way of writing the picture: a new format is a writer and one row of formats().
struct Format {
    const char* extension;  // that names it, in any case: ".png"
    const char* name;       // in messages, and what --format takes in any case: "PNG"
    const char* stored_as;  // what the help says it writes: "an 8-bit RGB PNG file"
    BandOrder bands;        // the order its rows are stored in
    std::unique_ptr<BandWriter> (*writer)(std::FILE* out, const WriteOptions& options);
};

// Every format; the first is the one standard output takes.
std::span<const Format> formats();

// The format that `path`'s extension names; nullptr for none.
const Format* format_of(std::string_view path);

// The format whose name is `name`, in any case ("png", "BMP"); nullptr for none.
const Format* format_named(std::string_view name);

// The extensions as a sentence lists them: ".png or .bmp".
std::string extensions();
// The names in lower case, as a usage line lists them: "png|bmp".
std::string names();

// Writes `picture` to `out`; false when a write fails (errno says why).
bool write(TBitmap& picture, const Format& format, std::FILE* out, const WriteOptions& options = {});
// The same to standard output, which nothing has written to yet.
bool write_to_standard_output(TBitmap& picture, const Format& format, const WriteOptions& options = {});
// Gives standard output, which nothing has written to yet, a buffer for large writes, as a file has.
void buffer_standard_output();

// Writes `picture` to `path` as OutputFile does: complete or not at all. Raises EFCreateError when it
// cannot.
void save(TBitmap& picture, const Format& format, const std::string& path, const WriteOptions& options = {});

}  // namespace picture_file
