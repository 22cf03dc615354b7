#include "platform/graphics/bmp/Headers.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <span>
#include <string>

#include "platform/graphics/bmp/Bytes.h"
#include "platform/graphics/bmp/Refusal.h"

namespace bmp {
namespace {

constexpr std::uint64_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;  // OS/2 1.x

// The file header, the largest info header and the three masks that may follow a 40-byte one, read in
// one go; `have` bytes of them are in the file.
struct HeadBytes {
    std::array<std::uint8_t, kFileHeaderSize + 124 + 12> bytes{};
    std::size_t have = 0;

    const std::uint8_t* at(std::size_t offset) const { return bytes.data() + offset; }
};

const char* compression_name(std::uint32_t compression) {
    switch (compression) {
        case kBiRgb: return "BI_RGB";
        case kBiRle8: return "BI_RLE8";
        case kBiRle4: return "BI_RLE4";
        case kBiBitfields: return "BI_BITFIELDS";
        case kBiJpeg: return "BI_JPEG";
        case kBiPng: return "BI_PNG";
        default: return "unknown";
    }
}

HeadBytes read_file_header(Source& source, Layout& layout) {
    HeadBytes head;
    head.have = static_cast<std::size_t>(std::min<std::uint64_t>(layout.file_size, head.bytes.size()));
    source.read(0, std::span(head.bytes.data(), head.have));
    const std::uint8_t* b = head.bytes.data();

    if (head.have < 2) fail("file is " + decimal(layout.file_size) + " bytes, too short for a signature");
    if (b[0] != 'B' || b[1] != 'M') fail("signature is " + hex(le16(b)) + ", not \"BM\"");
    if (head.have < kFileHeaderSize + 4) {
        fail("file is " + decimal(layout.file_size) + " bytes, too short for the headers");
    }
    layout.pixel_offset = le32(b + 10);
    layout.header_size = le32(b + 14);
    switch (layout.header_size) {
        case kCoreHeaderSize: case 40: case 52: case 56: case 108: case 124: break;
        default:
            fail("header size " + decimal(std::uint64_t{layout.header_size}) + " is not 12, 40, 52, 56, 108 or 124");
    }
    if (head.have < kFileHeaderSize + layout.header_size) {
        fail("file is " + decimal(layout.file_size) + " bytes, too short for the " +
             decimal(std::uint64_t{layout.header_size}) + "-byte header");
    }
    return head;
}

void check_bits_and_compression(unsigned bits, std::uint32_t compression) {
    const std::string what =
        "compression " + decimal(std::uint64_t{compression}) + " (" + compression_name(compression) + ")";
    switch (compression) {
        case kBiRgb:
            if (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32) return;
            fail("bit count " + decimal(std::uint64_t{bits}) + " is not 1, 4, 8, 16, 24 or 32");
        case kBiRle8:
            if (bits == 8) return;
            fail(what + " needs bit count 8, not " + decimal(std::uint64_t{bits}));
        case kBiRle4:
            if (bits == 4) return;
            fail(what + " needs bit count 4, not " + decimal(std::uint64_t{bits}));
        case kBiBitfields:
            if (bits == 16 || bits == 32) return;
            if (bits == 1) fail(what + " with bit count 1 is OS/2 Huffman coding, which is not supported");
            fail(what + " needs bit count 16 or 32, not " + decimal(std::uint64_t{bits}));
        case kBiJpeg:
            if (bits == 24) fail(what + " with bit count 24 is OS/2 RLE24, which is not supported");
            fail(what + ": embedded JPEG is not supported");
        case kBiPng: fail(what + ": embedded PNG is not supported");
        default: fail(what + " is not supported");
    }
}

// Size, orientation, bit count and compression. Returns the number of palette entries the header
// declares (0: as many as the bit count can index).
std::uint32_t read_info_header(const HeadBytes& head, Layout& layout) {
    std::int64_t width = 0, height = 0;
    unsigned planes = 0;
    std::uint32_t colors_used = 0;
    if (layout.header_size == kCoreHeaderSize) {  // unsigned 16-bit sizes, rows always bottom-up, no compression
        width = le16(head.at(18));
        height = le16(head.at(20));
        planes = le16(head.at(22));
        layout.bit_count = le16(head.at(24));
    } else {
        width = static_cast<std::int32_t>(le32(head.at(18)));
        height = static_cast<std::int32_t>(le32(head.at(22)));
        planes = le16(head.at(26));
        layout.bit_count = le16(head.at(28));
        layout.compression = le32(head.at(30));
        colors_used = le32(head.at(46));
    }
    if (planes != 1) fail("planes is " + decimal(std::uint64_t{planes}) + ", not 1");
    if (width < 0) fail("width is " + decimal(width));
    if (height == std::numeric_limits<std::int32_t>::min()) fail("height is " + decimal(height));
    layout.top_down = height < 0;
    layout.width = static_cast<std::uint64_t>(width);
    layout.height = static_cast<std::uint64_t>(height < 0 ? -height : height);
    check_bits_and_compression(layout.bit_count, layout.compression);
    if (layout.rle() && layout.top_down) {
        fail("height is " + decimal(height) + ": " + compression_name(layout.compression) +
             " rows cannot be top-down");
    }
    return colors_used;
}

bool contiguous(std::uint32_t mask) {
    const std::uint64_t run = std::uint64_t{mask} >> std::countr_zero(mask);
    return (run & (run + 1)) == 0;
}

void check_masks(const std::array<std::uint32_t, 4>& masks, unsigned bits) {
    static constexpr const char* kNames[] = {"red", "green", "blue", "alpha"};
    const std::uint64_t room = (std::uint64_t{1} << bits) - 1;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint32_t m = masks[i];
        if (m == 0) {
            if (i == 3) continue;  // no alpha channel
            fail(std::string(kNames[i]) + " mask is " + hex(m) + " (empty)");
        }
        if (!contiguous(m)) fail(std::string(kNames[i]) + " mask " + hex(m) + " is not contiguous");
        if (m > room) {
            fail(std::string(kNames[i]) + " mask " + hex(m) + " exceeds " + decimal(std::uint64_t{bits}) + " bits");
        }
        for (std::size_t j = 0; j < i; ++j) {
            if ((masks[j] & m) != 0) {
                fail(std::string(kNames[j]) + " mask " + hex(masks[j]) + " and " + kNames[i] + " mask " + hex(m) +
                     " overlap");
            }
        }
    }
}

// The channel masks of 16- and 32-bit pictures: the file's own for BI_BITFIELDS, else the standard
// ones. Returns the offset just past the headers and masks, where a palette would start.
std::uint64_t read_masks(const HeadBytes& head, Layout& layout) {
    std::uint64_t end = kFileHeaderSize + layout.header_size;
    if (layout.compression == kBiBitfields) {
        if (layout.header_size == 40) {  // the masks follow the header
            if (head.have < end + 12) fail("file is " + decimal(layout.file_size) + " bytes, too short for the masks");
            end += 12;
        }
        layout.masks = {le32(head.at(54)), le32(head.at(58)), le32(head.at(62)),
                        layout.header_size >= 56 ? le32(head.at(66)) : 0};
        check_masks(layout.masks, layout.bit_count);
    } else if (layout.bit_count == 16) {
        layout.masks = {0x7C00, 0x03E0, 0x001F, 0};
    } else if (layout.bit_count == 32) {
        layout.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
    }
    return end;
}

StoredFormat stored_format(const Layout& layout) {
    switch (layout.bit_count) {
        case 1: return StoredFormat::bits1;
        case 4: return StoredFormat::bits4;
        case 8: return StoredFormat::bits8;
        case 16: {
            const bool five_five_five = layout.masks[0] == 0x7C00 && layout.masks[1] == 0x03E0 &&
                                        layout.masks[2] == 0x001F;
            return five_five_five ? StoredFormat::bits15 : StoredFormat::bits16;
        }
        case 24: return StoredFormat::bits24;
        default: return StoredFormat::bits32;
    }
}

void check_picture_size(const Layout& layout, std::uint64_t max_picture_bytes) {
    // Both factors are below 2^31, so the product of all three fits in 64 bits.
    const std::uint64_t picture_bytes = layout.width * layout.height * 4;
    if (picture_bytes > max_picture_bytes) {
        fail("width " + decimal(layout.width) + " by height " + decimal(layout.height) + " needs " +
             decimal(picture_bytes) + " bytes at 32 bits per pixel, more than " +
             (max_picture_bytes == kMaxPictureBytes ? std::string("2 GiB") : decimal(max_picture_bytes)));
    }
}

void read_palette(Source& source, Layout& layout, std::uint64_t palette_offset, std::uint32_t colors_used) {
    const bool core = layout.header_size == kCoreHeaderSize;
    const std::uint64_t entry = core ? 3 : 4;
    const std::uint64_t room = std::uint64_t{1} << layout.bit_count;
    // A longer palette than the bit count can index is allowed; only its first entries are used.
    std::uint64_t count = std::min<std::uint64_t>(core || colors_used == 0 ? room : colors_used, room);
    // Some writers leave out entries no pixel uses and start the pixels right after the rest.
    if (layout.pixel_offset >= palette_offset && layout.pixel_offset < palette_offset + count * entry) {
        count = (layout.pixel_offset - palette_offset) / entry;
    }
    if (palette_offset + count * entry > layout.file_size) {
        fail("palette of " + decimal(count) + " entries at offset " + decimal(palette_offset) +
             " runs past the end of the file (" + decimal(layout.file_size) + " bytes)");
    }
    std::array<std::uint8_t, 256 * 4> raw{};
    source.read(palette_offset, std::span(raw.data(), static_cast<std::size_t>(count * entry)));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = raw.data() + i * entry;
        layout.palette[i] = bgr(e[0], e[1], e[2]);  // the fourth byte of an entry is reserved
    }
}

// The pixel data must start in the file and, uncompressed, all of it must lie there.
void check_data_extent(const Layout& layout) {
    if (layout.pixel_offset > layout.file_size) {
        fail("pixel data offset " + decimal(layout.pixel_offset) + " is beyond the end of the file (" +
             decimal(layout.file_size) + " bytes)");
    }
    if (layout.width == 0 || layout.height == 0 || layout.rle()) return;
    const std::uint64_t row_bits = layout.width * layout.bit_count;
    const std::uint64_t stride = (row_bits + 31) / 32 * 4;
    // The last row's padding may be missing: it holds no pixels.
    const std::uint64_t needed = stride * (layout.height - 1) + (row_bits + 7) / 8;
    if (needed > layout.file_size - layout.pixel_offset) {
        fail("pixel data of " + decimal(needed) + " bytes at offset " + decimal(layout.pixel_offset) +
             " runs past the end of the file (" + decimal(layout.file_size) + " bytes)");
    }
}

}  // namespace

Layout read_layout(Source& source, std::uint64_t max_picture_bytes) {
    Layout layout;
    layout.file_size = source.size();
    const HeadBytes head = read_file_header(source, layout);
    const std::uint32_t colors_used = read_info_header(head, layout);
    const std::uint64_t palette_offset = read_masks(head, layout);
    layout.format = stored_format(layout);
    check_picture_size(layout, max_picture_bytes);
    if (layout.bit_count <= 8) read_palette(source, layout, palette_offset, colors_used);
    check_data_extent(layout);
    return layout;
}

}  // namespace bmp
