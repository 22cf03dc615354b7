#include "tools/bmpwrite/Headers.h"

#include <array>

#include "platform/graphics/bmp/HeaderWriter.h"
#include "tools/bmpwrite/LittleEndian.h"

namespace bmpwrite {
namespace {

template <std::size_t N>
void append(std::vector<std::uint8_t>& out, const std::array<std::uint8_t, N>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The fields the 40-byte header has, written as the program writes them; the size is the whole header's.
void append_info_fields(std::vector<std::uint8_t>& out, const BmpFields& fields, std::uint64_t pixel_data_size) {
    bmp::InfoHeader info;
    info.size = fields.header_size;
    info.width = fields.width;
    info.height = fields.height;
    info.planes = fields.planes;
    info.bit_count = fields.bit_count;
    info.compression = fields.compression;
    info.image_size = static_cast<std::uint32_t>(pixel_data_size);
    info.pixels_per_metre = fields.pixels_per_metre;
    info.colors_used = fields.colors_used;
    append(out, bmp::info_header_bytes(info));
}

void append_core_header(std::vector<std::uint8_t>& out, const BmpFields& fields) {
    append_le32(out, kCoreHeaderSize);
    append_le16(out, static_cast<std::uint32_t>(fields.width));
    append_le16(out, static_cast<std::uint32_t>(fields.height));
    append_le16(out, fields.planes);
    append_le16(out, fields.bit_count);
}

// The 40-byte header and its longer versions: the 52-, 56-, 108- and 124-byte ones carry the masks
// inside; whatever else they hold is written as zero.
void append_info_header(std::vector<std::uint8_t>& out, const BmpFields& fields, std::uint64_t pixel_data_size) {
    const std::size_t start = out.size();
    append_info_fields(out, fields, pixel_data_size);
    if (fields.header_size >= 52) {
        for (std::size_t i = 0; i < 3; ++i) append_le32(out, fields.masks[i]);
    }
    if (fields.header_size >= 56) append_le32(out, fields.masks[3]);
    out.resize(start + fields.header_size, 0);
}

// The OS/2 2.x header: the 40-byte header's fields, then units, reserved, recording, rendering, two
// halftoning sizes, colour encoding and identifier, all zero but recording; cut to header_size.
void append_os2_header(std::vector<std::uint8_t>& out, const BmpFields& fields, std::uint64_t pixel_data_size) {
    const std::size_t start = out.size();
    append_info_fields(out, fields, pixel_data_size);
    append_le16(out, 0);  // units
    append_le16(out, 0);  // reserved
    append_le16(out, fields.recording);
    out.resize(start + kOs2HeaderSize, 0);
    out.resize(start + fields.header_size);
}

bool os2_header(const BmpFields& fields) {
    const std::uint32_t size = fields.header_size;
    return size >= 16 && size <= kOs2HeaderSize && size != 40 && size != 52 && size != 56;
}

// Bit-field masks the Windows header has no room for follow it: all three (BI_BITFIELDS) or four
// (BI_ALPHABITFIELDS) after a 40-byte header, the alpha mask after a 52-byte one.
void append_masks_after_header(std::vector<std::uint8_t>& out, const BmpFields& fields) {
    if (fields.header_size == kCoreHeaderSize || os2_header(fields)) return;
    const std::size_t count = fields.compression == BI_BITFIELDS ? 3 : fields.compression == BI_ALPHABITFIELDS ? 4 : 0;
    const std::size_t inside = (fields.header_size - kInfoHeaderSize) / 4;
    for (std::size_t i = inside; i < count; ++i) append_le32(out, fields.masks[i]);
}

void append_palette(std::vector<std::uint8_t>& out, const BmpFields& fields) {
    for (const std::uint32_t rgb : fields.palette) {
        out.push_back(static_cast<std::uint8_t>(rgb));
        out.push_back(static_cast<std::uint8_t>(rgb >> 8));
        out.push_back(static_cast<std::uint8_t>(rgb >> 16));
        if (fields.header_size != kCoreHeaderSize) out.push_back(0);
    }
}

}  // namespace

std::vector<std::uint8_t> headers(const BmpFields& fields, std::uint64_t pixel_data_size) {
    std::vector<std::uint8_t> info;
    if (fields.header_size == kCoreHeaderSize) {
        append_core_header(info, fields);
    } else if (os2_header(fields)) {
        append_os2_header(info, fields, pixel_data_size);
    } else {
        append_info_header(info, fields, pixel_data_size);
    }
    append_masks_after_header(info, fields);
    append_palette(info, fields);
    info.resize(info.size() + fields.gap_after_palette, 0);

    const auto offset = static_cast<std::uint32_t>(kFileHeaderSize + info.size());
    std::vector<std::uint8_t> out;
    append(out, bmp::file_header_bytes(static_cast<std::uint32_t>(offset + pixel_data_size), offset));
    out.insert(out.end(), info.begin(), info.end());
    return out;
}

}  // namespace bmpwrite
