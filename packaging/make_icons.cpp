// keyblend_make_icons <MAINICON.bmp> <folder>: the program's icon for the desktop, as
// <folder>/{16x16,32x32,48x48}/apps/keyblend.png. The 32 x 32 picture is the icon itself; the
// others are nearest-neighbour scalings of it (pixel centres), so no colour appears that the icon lacks.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graphics/bmp/BmpDecoder.h"
#include "tools/pngwrite/PngWriter.h"

namespace {

constexpr int kSizes[] = {16, 32, 48};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;  // 0x00RRGGBB, rows from the top
};

bool read_bmp(const std::string& path, Picture& out) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream read;
    read << file.rdbuf();
    const std::string text = read.str();
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bmp::MemorySource source(bytes);
    const bmp::DecodeResult result = bmp::decode(source);
    if (!file || !result.ok() || result.image.width == 0) {
        std::fprintf(stderr, "keyblend_make_icons: cannot read %s: %s\n", path.c_str(), result.error.c_str());
        return false;
    }
    out.width = result.image.width;
    out.height = result.image.height;
    const auto count = static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height);
    out.rgb.assign(result.image.pixels.get(), result.image.pixels.get() + count);
    for (std::uint32_t& p : out.rgb) p &= 0xFFFFFFu;
    return true;
}

// Each target pixel takes the source pixel under its centre.
Picture scaled(const Picture& from, int size) {
    Picture to{size, size, {}};
    to.rgb.reserve(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
    for (int y = 0; y < size; ++y) {
        const int sy = (2 * y + 1) * from.height / (2 * size);
        for (int x = 0; x < size; ++x) {
            const int sx = (2 * x + 1) * from.width / (2 * size);
            to.rgb.push_back(from.rgb[static_cast<std::size_t>(sy) * static_cast<std::size_t>(from.width) +
                                      static_cast<std::size_t>(sx)]);
        }
    }
    return to;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: keyblend_make_icons <MAINICON.bmp> <folder>\n");
        return 2;
    }
    Picture icon;
    if (!read_bmp(argv[1], icon)) return 1;
    for (const int size : kSizes) {
        const std::string side = std::to_string(size);
        const std::filesystem::path folder = std::filesystem::path(argv[2]) / (side + "x" + side) / "apps";
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        const std::string png = (folder / "keyblend.png").string();
        const Picture picture = scaled(icon, size);
        if (error || !pngwrite::write_png(png, picture.width, picture.height, picture.rgb)) {
            std::fprintf(stderr, "keyblend_make_icons: cannot write %s\n", png.c_str());
            return 1;
        }
    }
    return 0;
}
