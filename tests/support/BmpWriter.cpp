#include "tests/support/BmpWriter.h"

#include <fstream>
#include <stdexcept>

namespace testbmp {
namespace {

void append_le16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void append_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    append_le16(out, v & 0xFFFF);
    append_le16(out, v >> 16);
}

void append_info_header(std::vector<std::uint8_t>& out, const BmpFields& s) {
    const std::size_t start = out.size();
    append_le32(out, s.header_size);
    if (s.header_size == 12) {
        append_le16(out, static_cast<std::uint32_t>(s.width));
        append_le16(out, static_cast<std::uint32_t>(s.height));
        append_le16(out, s.planes);
        append_le16(out, s.bit_count);
        return;
    }
    append_le32(out, static_cast<std::uint32_t>(s.width));
    append_le32(out, static_cast<std::uint32_t>(s.height));
    append_le16(out, s.planes);
    append_le16(out, s.bit_count);
    append_le32(out, s.compression);
    append_le32(out, static_cast<std::uint32_t>(s.pixel_data.size()));
    append_le32(out, 2835);  // 72 dpi
    append_le32(out, 2835);
    append_le32(out, s.colors_used);
    append_le32(out, 0);  // important colours
    // The 52-, 56-, 108- and 124-byte headers carry the masks inside; the rest is zero.
    if (s.header_size >= 52) {
        for (std::size_t i = 0; i < 3; ++i) append_le32(out, s.masks[i]);
    }
    if (s.header_size >= 56) append_le32(out, s.masks[3]);
    out.resize(start + s.header_size, 0);
}

}  // namespace

std::vector<std::uint8_t> write_bmp(const BmpFields& s) {
    std::vector<std::uint8_t> info;
    append_info_header(info, s);
    if (s.header_size == 40 && s.compression == BI_BITFIELDS) {
        for (std::size_t i = 0; i < 3; ++i) append_le32(info, s.masks[i]);
    }
    for (const std::uint32_t rgb : s.palette) {
        info.push_back(static_cast<std::uint8_t>(rgb));
        info.push_back(static_cast<std::uint8_t>(rgb >> 8));
        info.push_back(static_cast<std::uint8_t>(rgb >> 16));
        if (s.header_size != 12) info.push_back(0);
    }
    info.resize(info.size() + s.gap_after_palette, 0);

    const auto offset = static_cast<std::uint32_t>(14 + info.size());
    std::vector<std::uint8_t> out{'B', 'M'};
    append_le32(out, offset + static_cast<std::uint32_t>(s.pixel_data.size()));
    append_le32(out, 0);  // reserved
    append_le32(out, offset);
    out.insert(out.end(), info.begin(), info.end());
    out.insert(out.end(), s.pixel_data.begin(), s.pixel_data.end());
    return out;
}

std::vector<std::uint8_t> pack_rows(const std::vector<std::vector<std::uint8_t>>& rows_top_down,
                                    bool top_down) {
    std::vector<std::uint8_t> out;
    const auto emit = [&out](const std::vector<std::uint8_t>& row) {
        out.insert(out.end(), row.begin(), row.end());
        out.resize(out.size() + (4 - row.size() % 4) % 4, 0);
    };
    if (top_down) {
        for (const auto& row : rows_top_down) emit(row);
    } else {
        for (auto it = rows_top_down.rbegin(); it != rows_top_down.rend(); ++it) emit(*it);
    }
    return out;
}

namespace {
std::vector<std::uint8_t> direct_bmp(int width, int height, const std::vector<std::uint32_t>& pixels,
                                     int bytes_per_pixel) {
    if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        throw std::invalid_argument("pixel count does not match the size");
    }
    std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(height));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
            const std::uint32_t p = pixels[y * static_cast<std::size_t>(width) + x];
            for (int b = 0; b < bytes_per_pixel; ++b) rows[y].push_back(static_cast<std::uint8_t>(p >> (8 * b)));
        }
    }
    BmpFields fields;
    fields.width = width;
    fields.height = height;
    fields.bit_count = static_cast<std::uint16_t>(bytes_per_pixel * 8);
    fields.pixel_data = pack_rows(rows);
    return write_bmp(fields);
}
}  // namespace

std::vector<std::uint8_t> bmp24(int width, int height, const std::vector<std::uint32_t>& rgb) {
    return direct_bmp(width, height, rgb, 3);
}

std::vector<std::uint8_t> bmp32(int width, int height, const std::vector<std::uint32_t>& argb) {
    return direct_bmp(width, height, argb, 4);
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
}

void put_le16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value) {
    bytes.at(offset) = static_cast<std::uint8_t>(value);
    bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

void put_le32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    put_le16(bytes, offset, static_cast<std::uint16_t>(value));
    put_le16(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace testbmp
