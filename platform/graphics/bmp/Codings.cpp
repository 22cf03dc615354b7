#include "platform/graphics/bmp/Codings.h"

#include <algorithm>
#include <bit>

#include "platform/graphics/bmp/EmbeddedStreams.h"
#include "platform/graphics/bmp/HuffmanRows.h"
#include "platform/graphics/bmp/Refusal.h"
#include "platform/graphics/bmp/RleRows.h"
#include "platform/graphics/bmp/UncompressedRows.h"
#include "platform/system/PixelPool.h"

namespace bmp {
namespace {

using namespace compression;
using enum HeaderKind;

// A code stream may skip pixels or stop before the picture ends, and those pixels must read as the
// zero word.
template <void (*read)(Source&, const Layout&, CodedRows&)>
PixelBuffer read_coded(Source& source, const Layout& layout, const KeptPixels& kept,
                       std::uint64_t /*max_picture_bytes*/) {
    PixelBuffer pixels;
    if (!kept.empty()) pixels = allocate_pixels(kept.width() * kept.height(), true);
    CodedRows rows(layout, kept, pixels.get());
    read(source, layout, rows);
    return pixels;
}

// What libjpeg and libpng may allocate beside this picture (see library_memory_limit).
std::uint64_t library_memory(const Layout& layout, std::uint64_t max_picture_bytes) {
    return library_memory_limit(layout.width * layout.height * 4, max_picture_bytes);  // at most the cap: checked
}

template <PixelBuffer (*read)(Source&, const Layout&, const KeptPixels&, std::uint64_t memory_limit)>
PixelBuffer read_embedded(Source& source, const Layout& layout, const KeptPixels& kept,
                          std::uint64_t max_picture_bytes) {
    return read(source, layout, kept, library_memory(layout, max_picture_bytes));
}

// Each kind of storage with its function, as the table's rows name them.
constexpr Reader rows{Storage::rows, [](Source& source, const Layout& layout, const KeptPixels& kept,
                                        std::uint64_t /*max_picture_bytes*/) {
                          if (kept.all()) return read_rows(source, layout);
                          if (kept.empty()) return PixelBuffer{};
                          return read_rows(source, layout, kept);
                      }};
template <void (*read)(Source&, const Layout&, CodedRows&)>
constexpr Reader coded{Storage::coded, read_coded<read>};
template <PixelBuffer (*read)(Source&, const Layout&, const KeptPixels&, std::uint64_t)>
constexpr Reader embedded(StoredFormat format, const char* stream) {
    return {Storage::embedded, read_embedded<read>, format, stream};
}

constexpr BitCounts kUncompressed = {1, 2, 4, 8, 16, 24, 32};

// One row for each compression value under each header family that reads it (an OS/2 2.x header gives 3
// and 4 meanings of its own). A row's refusal under another header is for a file that has the row's
// compression value and bit count under the wrong header: it says which one they need.
constexpr Coding kCodings[] = {
    // compression, header, name, bit counts, reader[, masks after the 40 bytes][, refusal under another header]
    {BI_RGB, core, "BI_RGB", kUncompressed, rows},
    {BCA_UNCOMP, os2, "BCA_UNCOMP", kUncompressed, rows},
    {BI_RGB, windows, "BI_RGB", kUncompressed | BitCounts{64}, rows, 0, "needs a Windows header of 40 bytes or more"},
    {BI_RLE8, windows, "BI_RLE8", {8}, coded<read_rle>},
    {BCA_RLE8, os2, "BCA_RLE8", {8}, coded<read_rle>},
    {BI_RLE4, windows, "BI_RLE4", {4}, coded<read_rle>},
    {BCA_RLE4, os2, "BCA_RLE4", {4}, coded<read_rle>},
    {BI_BITFIELDS, windows, "BI_BITFIELDS", {16, 32}, rows, 3},
    {BCA_HUFFMAN1D,
     os2,
     "BCA_HUFFMAN1D",
     {1},
     coded<read_huffman>,
     0,
     "is OS/2 Huffman coding, which needs an OS/2 2.x header"},
    {BI_JPEG, windows, "BI_JPEG", BitCounts::any(), embedded<read_jpeg>(StoredFormat::jpeg, "JPEG")},
    {BCA_RLE24, os2, "BCA_RLE24", {24}, coded<read_rle>},
    {BI_PNG, windows, "BI_PNG", BitCounts::any(), embedded<read_png>(StoredFormat::png, "PNG")},
    {BI_ALPHABITFIELDS, windows, "BI_ALPHABITFIELDS", {16, 32}, rows, 4},
};

// PNG and JPEG files, which no header names.
constexpr Coding kPngFile{0, windows, "PNG", BitCounts::any(), embedded<read_png>(StoredFormat::png, "PNG")};
constexpr Coding kJpegFile{0, windows, "JPEG", BitCounts::any(), embedded<read_jpeg>(StoredFormat::jpeg, "JPEG")};

}  // namespace

const Coding& stream_file_coding(FileKind kind) { return kind == FileKind::png ? kPngFile : kJpegFile; }

std::string BitCounts::listed() const {
    std::string text;
    unsigned left = static_cast<unsigned>(std::popcount(set_));
    for (unsigned bits = 1; bits <= 64; ++bits) {
        if (!has(bits)) continue;
        text += decimal(std::uint64_t{bits});
        --left;
        text += left > 1 ? ", " : left == 1 ? " or " : "";
    }
    return text;
}

const Coding& find_coding(HeaderKind header, std::uint32_t compression, unsigned bits) {
    BitCounts valid{};  // under this header
    const char* name = "unknown";
    for (const Coding& coding : kCodings) {
        if (coding.compression != compression || coding.header != header) continue;
        if (coding.bit_counts.has(bits)) return coding;
        valid = valid | coding.bit_counts;
        name = coding.name;
    }
    const std::string count = decimal(std::uint64_t{bits});
    const std::string what = "compression " + decimal(std::uint64_t{compression}) + " (" + name + ")";
    // Uncompressed pixels are refused by their bit count alone: a core header has no compression field.
    const bool uncompressed = compression == BI_RGB;
    for (const Coding& coding : kCodings) {
        if (coding.compression == compression && coding.header != header && coding.bit_counts.has(bits) &&
            coding.elsewhere != nullptr) {
            fail((uncompressed ? "bit count " + count : what + " with bit count " + count) + " " + coding.elsewhere);
        }
    }
    if (valid.empty()) fail(what + " is not supported");
    if (uncompressed) fail("bit count " + count + " is not " + valid.listed());
    fail(what + " needs bit count " + valid.listed() + ", not " + count);
}

}  // namespace bmp
