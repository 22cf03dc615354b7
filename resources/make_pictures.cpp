// Draws the program's own pictures:
//   make_pictures icon <file>   the 32 x 32, 16-colour application icon (4 bits per pixel)
//   make_pictures demo <dir>    the demo background "Облака.bmp" (a sky with clouds, 640 x 400) and the
//                               demo overlay "img.bmp" (a star in a ring on pure black, 240 x 200)
// Everything is computed here, deterministically; nothing is taken from elsewhere.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iterator>
#include <string>
#include <vector>

#include "tools/bmpwrite/BmpWriter.h"
#include "tools/bmpwrite/Rows.h"

namespace {

struct Rgb {
    std::uint8_t r, g, b;
};

constexpr std::int32_t kPixelsPerMetre = 3780;  // 96 dpi

std::uint32_t rgb_of(Rgb p) { return std::uint32_t{p.r} << 16 | std::uint32_t{p.g} << 8 | p.b; }

// Rows given top to bottom; the file stores them bottom-up.
std::vector<std::uint8_t> bmp24(int width, int height, const std::vector<Rgb>& pixels) {
    std::vector<std::uint32_t> rgb(pixels.size());
    std::transform(pixels.begin(), pixels.end(), rgb.begin(), rgb_of);
    bmpwrite::BmpFields fields;
    fields.width = width;
    fields.height = height;
    fields.bit_count = 24;
    fields.pixels_per_metre = kPixelsPerMetre;
    fields.pixel_data = bmpwrite::pack_direct(width, height, rgb, 3);
    return bmpwrite::write_bmp(fields);
}

std::vector<std::uint8_t> bmp4(int width, int height, const std::vector<Rgb>& palette,
                               const std::vector<std::uint8_t>& indices) {
    bmpwrite::BmpFields fields;
    fields.width = width;
    fields.height = height;
    fields.bit_count = 4;
    fields.pixels_per_metre = kPixelsPerMetre;
    fields.colors_used = static_cast<std::uint32_t>(palette.size());
    std::transform(palette.begin(), palette.end(), std::back_inserter(fields.palette), rgb_of);
    fields.pixel_data = bmpwrite::pack_indexed(width, height, indices, 4);
    return bmpwrite::write_bmp(fields);
}

bool save(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    try {
        bmpwrite::write_file(path, bytes);
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_pictures: %s\n", e.what());
        return false;
    }
}

double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
std::uint8_t channel(double v) { return static_cast<std::uint8_t>(std::lround(clamp01(v) * 255.0)); }

// A small fixed pseudo-random sequence, so every build draws the same clouds.
struct Lcg {
    std::uint32_t state = 12345;
    double next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 24);
    }
};

std::vector<Rgb> sky_with_clouds(int width, int height) {
    struct Puff {
        double x, y, radius;
    };
    std::vector<Puff> puffs;
    Lcg random;
    // Five clouds, each a cluster of overlapping puffs flattened at the bottom.
    for (int cloud = 0; cloud < 5; ++cloud) {
        const double cx = (0.1 + 0.2 * cloud + 0.08 * random.next()) * width;
        const double cy = (0.18 + 0.45 * random.next()) * height;
        const double size = (0.05 + 0.04 * random.next()) * width;
        for (int i = 0; i < 9; ++i) {
            puffs.push_back({cx + (random.next() - 0.5) * 3.0 * size, cy + (random.next() - 0.7) * size,
                             size * (0.5 + 0.5 * random.next())});
        }
    }
    std::vector<Rgb> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const double t = static_cast<double>(y) / (height - 1);
        const double sky_r = 0.16 + 0.45 * t, sky_g = 0.38 + 0.42 * t, sky_b = 0.72 + 0.24 * t;
        for (int x = 0; x < width; ++x) {
            double density = 0, shade = 0;
            for (const Puff& p : puffs) {
                const double dx = (x - p.x) / p.radius, dy = (y - p.y) / p.radius;
                const double d = std::exp(-(dx * dx + dy * dy) * 1.6);
                density += d;
                shade += d * clamp01(0.5 + 0.5 * dy);  // the undersides are greyer
            }
            const double cover = clamp01((density - 0.35) * 2.2);
            const double grey = density > 0 ? 1.0 - 0.22 * clamp01(shade / density) : 1.0;
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = {
                channel(sky_r + (grey - sky_r) * cover), channel(sky_g + (grey - sky_g) * cover),
                channel(sky_b + (grey * 1.02 - sky_b) * cover)};
        }
    }
    return pixels;
}

constexpr double kPi = 3.14159265358979323846;

// Whether a point (relative to the centre, y down) lies in the upright five-pointed star whose tips
// are `tip` from the centre: even-odd test against its ten corners.
bool inside_star(double px, double py, double tip) {
    const double notch = tip * 0.382;  // the regular star's inner radius
    double xs[10], ys[10];
    for (int i = 0; i < 10; ++i) {
        const double radius = i % 2 == 0 ? tip : notch;
        const double angle = i * kPi / 5;
        xs[i] = radius * std::sin(angle);
        ys[i] = -radius * std::cos(angle);
    }
    bool inside = false;
    for (int i = 0, j = 9; i < 10; j = i++) {
        if ((ys[i] > py) != (ys[j] > py) && px < (xs[j] - xs[i]) * (py - ys[i]) / (ys[j] - ys[i]) + xs[i]) {
            inside = !inside;
        }
    }
    return inside;
}

// A golden five-pointed star inside a red ring, on pure black (which the program keys out).
std::vector<Rgb> star_on_black(int width, int height) {
    std::vector<Rgb> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), Rgb{0, 0, 0});
    const double cx = width / 2.0, cy = height / 2.0;
    const double outer = 0.46 * std::min(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double r = std::sqrt(dx * dx + dy * dy);
            Rgb& p =
                pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
            if (r > outer * 0.86 && r <= outer) {
                p = {200, 30, 40};
                continue;
            }
            if (inside_star(dx, dy, outer * 0.78)) {
                const double light = 0.75 + 0.25 * (1 - r / outer);
                p = {channel(light), channel(0.78 * light), channel(0.1 + 0.1 * light)};
            }
        }
    }
    return pixels;
}

constexpr int kIconSize = 32;

// A sun over a cloud and a green hill, in the 16 classic colours.
std::vector<std::uint8_t> icon_indices() {
    std::vector<std::uint8_t> indices(kIconSize * kIconSize, 14);  // aqua sky
    const auto disc = [](int x, int y, double cx, double cy, double r) {
        const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
        return dx * dx + dy * dy <= r * r;
    };
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            std::uint8_t& p = indices[static_cast<std::size_t>(y * kIconSize + x)];
            if (y < 10) p = 12;                // deeper blue high up
            if (disc(x, y, 23, 8, 6)) p = 11;  // yellow sun
            if (disc(x, y, 11, 14, 6) || disc(x, y, 17, 12, 5) || disc(x, y, 7, 17, 4) || disc(x, y, 20, 16, 4)) {
                p = y > 17 ? 7 : 15;  // white cloud, silver underside
            }
            if (disc(x, y, 16, 62, 36)) p = y < 27 ? 10 : 2;                          // lime and green hill
            if (x == 0 || y == 0 || x == kIconSize - 1 || y == kIconSize - 1) p = 0;  // black frame
        }
    }
    return indices;
}

const std::vector<Rgb> kClassicPalette{
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc == 3 ? argv[1] : "";
    if (what == "icon") {
        return save(argv[2], bmp4(kIconSize, kIconSize, kClassicPalette, icon_indices())) ? 0 : 1;
    }
    if (what == "demo") {
        const std::string dir = std::string(argv[2]) + "/";
        const bool ok = save(dir + "Облака.bmp", bmp24(640, 400, sky_with_clouds(640, 400))) &&
                        save(dir + "img.bmp", bmp24(240, 200, star_on_black(240, 200)));
        return ok ? 0 : 1;
    }
    std::fprintf(stderr, "usage: make_pictures icon <file> | demo <directory>\n");
    return 2;
}
