#include "tools/bmpwrite/Headers.h"

#include "tools/bmpwrite/LittleEndian.h"

namespace bmpwrite {
namespace {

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
    append_le32(out, fields.header_size);
    append_le32(out, static_cast<std::uint32_t>(fields.width));
    append_le32(out, static_cast<std::uint32_t>(fields.height));
    append_le16(out, fields.planes);
    append_le16(out, fields.bit_count);
    append_le32(out, fields.compression);
    append_le32(out, static_cast<std::uint32_t>(pixel_data_size));
    append_le32(out, static_cast<std::uint32_t>(fields.pixels_per_metre));
    append_le32(out, static_cast<std::uint32_t>(fields.pixels_per_metre));
    append_le32(out, fields.colors_used);
    append_le32(out, 0);  // important colours
    if (fields.header_size >= 52) {
        for (std::size_t i = 0; i < 3; ++i) append_le32(out, fields.masks[i]);
    }
    if (fields.header_size >= 56) append_le32(out, fields.masks[3]);
    out.resize(start + fields.header_size, 0);
}

// A 40-byte header with BI_BITFIELDS is followed by the three colour masks.
void append_masks_after_header(std::vector<std::uint8_t>& out, const BmpFields& fields) {
    if (fields.header_size != kInfoHeaderSize || fields.compression != BI_BITFIELDS) return;
    for (std::size_t i = 0; i < 3; ++i) append_le32(out, fields.masks[i]);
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
    } else {
        append_info_header(info, fields, pixel_data_size);
    }
    append_masks_after_header(info, fields);
    append_palette(info, fields);
    info.resize(info.size() + fields.gap_after_palette, 0);

    const auto offset = static_cast<std::uint32_t>(kFileHeaderSize + info.size());
    std::vector<std::uint8_t> out{'B', 'M'};
    append_le32(out, static_cast<std::uint32_t>(offset + pixel_data_size));
    append_le32(out, 0);  // reserved
    append_le32(out, offset);
    out.insert(out.end(), info.begin(), info.end());
    return out;
}

}  // namespace bmpwrite
