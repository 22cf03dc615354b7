#pragma once
// What decode() relies on before it allocates anything: the file's headers read, every field checked,
// and the picture's size and data extent known to fit.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/graphics/bmp/BmpDecoder.h"
#include "platform/graphics/bmp/BmpFormat.h"

namespace bmp {

struct Coding;

// Which family the info header belongs to; its size says which.
enum class HeaderKind {
    core,     // 12 bytes (OS/2 1.x): 16-bit sizes, 3-byte palette entries, no compression
    os2,      // 16 to 64 bytes but 40, 52 and 56 (OS/2 2.x): fields it leaves out read as zero
    windows,  // 40, 52, 56, 108 or 124 bytes
};

// A part's corner and size, clipped to the picture (never negative), as the readers count pixels.
inline std::array<std::uint64_t, 4> unsigned_sides(const graphics::PartOf& part) {
    return {static_cast<std::uint64_t>(part.x), static_cast<std::uint64_t>(part.y),
            static_cast<std::uint64_t>(part.width), static_cast<std::uint64_t>(part.height)};
}

// Everything the headers say, checked.
struct Layout {
    std::uint64_t file_size = 0;
    std::uint64_t pixel_offset = 0;
    std::uint32_t header_size = 0;
    HeaderKind kind = HeaderKind::windows;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool top_down = false;
    unsigned bit_count = 0;
    std::uint32_t compression = compression::BI_RGB;
    const Coding* coding = nullptr;        // how the pixel data is stored, from the table of codings
    std::uint64_t stream_size = 0;         // the header's image size: an embedded stream's length
    std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha; used for 16 and 32 bits
    StoredFormat format = StoredFormat::bits24;
    std::array<std::uint32_t, 256> palette{};  // entries the file lacks stay 0: black, fourth byte 0
    // A PNG or JPEG file read whole as the embedded stream (offset 0, the file's length); width and
    // height are then the picture's upright, which a JPEG's EXIF `orientation` (1 to 8) turns its
    // stored rows into.
    bool standalone = false;
    unsigned orientation = 1;

    // Pixels come from a code stream that may skip some of them, or stop before the picture ends.
    bool coded() const;
    // Pixels come from a whole JPEG or PNG stream of stream_size bytes.
    bool embedded() const;
    // Stored rows start on 4-byte boundaries, `row_stride` bytes apart; a row's pixels fill its first
    // `row_bytes` (the rest is padding, which the last row may lack).
    std::uint64_t row_stride() const { return (width * bit_count + 31) / 32 * 4; }
    std::uint64_t row_bytes() const { return (width * bit_count + 7) / 8; }
};

// The file header, the largest info header and the four masks that may follow a 40-byte one, read in
// one go; `have` bytes of them are in the file.
struct HeadBytes {
    std::array<std::uint8_t, kFileHeaderSize + 124 + 16> bytes{};
    std::size_t have = 0;

    const std::uint8_t* at(std::size_t offset) const { return bytes.data() + offset; }
};

// Reads and checks the headers, masks and palette, and that the pixel data the headers declare lies in
// the file; refuses (bmp::fail) with the field and its value otherwise.
Layout read_layout(Source& source, std::uint64_t max_picture_bytes);
// The same for a whole PNG or JPEG file (kind png or jpeg), from the stream's own header.
Layout read_stream_layout(Source& source, std::uint64_t max_picture_bytes, FileKind kind);

// The bytes of pixel data the file must hold from the offset on: whole rows (the last one's padding may
// be missing: it holds no pixels) or the embedded stream. Coded data says itself where it ends: 0.
std::uint64_t data_bytes_needed(const Layout& layout);

}  // namespace bmp
