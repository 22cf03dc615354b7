#include "tools/bmpwrite/BmpWriter.h"

#include <fstream>
#include <stdexcept>

#include "tools/bmpwrite/Headers.h"
#include "tools/bmpwrite/Rows.h"

namespace bmpwrite {
namespace {

std::vector<std::uint8_t> direct_bmp(int width, int height, const std::vector<std::uint32_t>& pixels,
                                     int bytes_per_pixel) {
    BmpFields fields;
    fields.width = width;
    fields.height = height;
    fields.bit_count = static_cast<std::uint16_t>(bytes_per_pixel * 8);
    fields.pixel_data = pack_direct(width, height, pixels, bytes_per_pixel);
    return write_bmp(fields);
}

}  // namespace

std::vector<std::uint8_t> write_bmp(const BmpFields& fields) {
    std::vector<std::uint8_t> out = headers(fields, fields.pixel_data.size());
    out.insert(out.end(), fields.pixel_data.begin(), fields.pixel_data.end());
    return out;
}

std::vector<std::uint8_t> bmp24(int width, int height, const std::vector<std::uint32_t>& rgb) {
    return direct_bmp(width, height, rgb, 3);
}

std::vector<std::uint8_t> bmp32(int width, int height, const std::vector<std::uint32_t>& argb) {
    return direct_bmp(width, height, argb, 4);
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace bmpwrite
