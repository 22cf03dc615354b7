#pragma once
// How keyblend-compose writes the composed picture: as PNG (8-bit R,G,B, png::RowEncoder) or as a 24-bit
// BMP, band by band as the composition hands its rows over, to a stream.

#include <cstdio>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "compositing/Compose.h"
#include "platform/graphics/Graphics.h"

namespace picture_file {

// PNG's scale, png::compression_of(): 0 stores, 9 packs hardest. The default is the fastest that packs at all.
inline constexpr int kDefaultPngLevel = 1;
inline constexpr int kMostPngLevel = 9;

// JPEG's quality, as libjpeg scales it.
inline constexpr int kDefaultJpegQuality = 90;
inline constexpr int kLeastJpegQuality = 1, kMostJpegQuality = 100;

// What a writer may be asked for beside the picture; each takes what concerns it.
struct WriteOptions {
    int png_level = kDefaultPngLevel;
    int jpeg_quality = kDefaultJpegQuality;
};

// A write that failed, with its reason taken where it failed: the system's text for the error number
// of the write that failed, or the library's own words.
class WriteFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The system's reason for the write that just failed (errno, read at once), and WriteFailed raised
// with it. Clear errno before the write: a stream that fails without setting it says the write was cut
// short.
std::string reason_of_failed_write();
[[noreturn]] void raise_write_failed();

// Writes a picture as its rows are finished: begin() with the whole picture's size, then bands of
// whole rows (each band's own rows top-down) in the format's order, then end(). Each raises
// WriteFailed when a write fails; nothing is written after that.
class BandWriter : public BandSink {
public:
    virtual void end() = 0;
};

// One way of writing the picture: a new format is a writer and one row of formats().
struct Format {
    const char* extension;  // that names it, in any case, and the batch's outputs have: ".png"
    const char* name;       // in messages, and what --format takes in any case: "PNG"
    const char* stored_as;  // what the help says it writes: "an 8-bit RGB PNG file"
    BandOrder bands;        // the order its rows are stored in
    std::unique_ptr<BandWriter> (*writer)(std::FILE* out, const WriteOptions& options);
    const char* also = nullptr;  // another extension that names it: ".jpeg"
};

// Every format; the first is the one standard output and the batch take unless told otherwise.
std::span<const Format> formats();

// The format that `path`'s extension names; nullptr for none.
const Format* format_of(std::string_view path);

// The format whose name is `name`, in any case ("png", "BMP"); nullptr for none.
const Format* format_named(std::string_view name);

// The extensions as a sentence lists them: ".png, .bmp, .jpg or .jpeg".
std::string extensions();
// The names in lower case, as a usage line lists them: "png|bmp|jpeg".
std::string names();

// Gives standard output, which nothing has written to yet, a buffer for large writes, as a file has.
void buffer_standard_output();

}  // namespace picture_file
