// Draws the program's own pictures:
//   make_pictures icon <file>   the 32 x 32, 16-colour application icon (4 bits per pixel)
//   make_pictures demo <dir>    the demo background "Облака.bmp" (a sky with clouds, 640 x 400) and the
//                               demo overlay "img.bmp" (a star in a ring on pure black, 240 x 200)
// Everything is computed here, deterministically; nothing is taken from elsewhere.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Rgb {
    std::uint8_t r, g, b;
};

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::vector<std::uint8_t> headers(int width, int height, int bits, std::uint32_t palette_entries,
                                  std::uint32_t image_size) {
    const std::uint32_t offset = 14 + 40 + 4 * palette_entries;
    std::vector<std::uint8_t> out{'B', 'M'};
    put32(out, offset + image_size);
    put32(out, 0);
    put32(out, offset);
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(width));
    put32(out, static_cast<std::uint32_t>(height));
    put16(out, 1);
    put16(out, static_cast<std::uint32_t>(bits));
    put32(out, 0);  // BI_RGB
    put32(out, image_size);
    put32(out, 3780);  // 96 dpi
    put32(out, 3780);
    put32(out, palette_entries);
    put32(out, 0);
    return out;
}

// Rows given top to bottom; the file stores them bottom-up.
std::vector<std::uint8_t> bmp24(int width, int height, const std::vector<Rgb>& pixels) {
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    auto out = headers(width, height, 24, 0, static_cast<std::uint32_t>(stride * static_cast<std::size_t>(height)));
    for (int y = height - 1; y >= 0; --y) {
        std::size_t written = 0;
        for (int x = 0; x < width; ++x) {
            const Rgb p = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
            out.push_back(p.b);
            out.push_back(p.g);
            out.push_back(p.r);
            written += 3;
        }
        out.resize(out.size() + (stride - written), 0);
    }
    return out;
}

std::vector<std::uint8_t> bmp4(int width, int height, const std::vector<Rgb>& palette,
                               const std::vector<std::uint8_t>& indices) {
    const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8 * 4;
    auto out = headers(width, height, 4, static_cast<std::uint32_t>(palette.size()),
                       static_cast<std::uint32_t>(stride * static_cast<std::size_t>(height)));
    for (const Rgb& c : palette) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }
    for (int y = height - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(stride, 0);
        for (int x = 0; x < width; ++x) {
            const auto index = indices[static_cast<std::size_t>(y * width + x)] & 0x0F;
            row[static_cast<std::size_t>(x / 2)] |= static_cast<std::uint8_t>(x % 2 == 0 ? index << 4 : index);
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

bool save(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) std::fprintf(stderr, "make_pictures: cannot write %s\n", path.c_str());
    return static_cast<bool>(file);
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

// Whether a point (relative to the centre, y down) lies in the upright five-pointed star whose tips
// are `tip` from the centre: even-odd test against its ten corners.
bool inside_star(double px, double py, double tip) {
    const double pi = 3.14159265358979323846;
    const double notch = tip * 0.382;  // the regular star's inner radius
    double xs[10], ys[10];
    for (int i = 0; i < 10; ++i) {
        const double radius = i % 2 == 0 ? tip : notch;
        const double angle = i * pi / 5;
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
            Rgb& p = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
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

// A sun over a cloud and a green hill, in the 16 classic colours.
std::vector<std::uint8_t> icon_indices() {
    constexpr int size = 32;
    std::vector<std::uint8_t> indices(size * size, 14);  // aqua sky
    const auto disc = [](int x, int y, double cx, double cy, double r) {
        const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
        return dx * dx + dy * dy <= r * r;
    };
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            std::uint8_t& p = indices[static_cast<std::size_t>(y * size + x)];
            if (y < 10) p = 12;  // deeper blue high up
            if (disc(x, y, 23, 8, 6)) p = 11;                                  // yellow sun
            if (disc(x, y, 11, 14, 6) || disc(x, y, 17, 12, 5) || disc(x, y, 7, 17, 4) ||
                disc(x, y, 20, 16, 4)) {
                p = y > 17 ? 7 : 15;  // white cloud, silver underside
            }
            if (disc(x, y, 16, 62, 36)) p = y < 27 ? 10 : 2;                   // lime and green hill
            if (x == 0 || y == 0 || x == size - 1 || y == size - 1) p = 0;   // black frame
        }
    }
    return indices;
}

const std::vector<Rgb> classic_palette{
    {0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0}, {0, 0, 128},   {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc == 3 ? argv[1] : "";
    if (what == "icon") {
        return save(argv[2], bmp4(32, 32, classic_palette, icon_indices())) ? 0 : 1;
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
