/*
 * Makes the benchmark's picture files and writes results back to disk. select_workloads turns a
 * list of names into sizes and depths, and write_workload computes both pictures of one from pixel
 * coordinates, through background_pixel and OverlayPattern. Nothing random or timed enters the
 * formulas, and the bit depth does not either, so L and L32 hold the same colours.
 * rewrite_in_place and write_bmp32 work apart from these, on an existing file and on a surface in
 * memory.
 */
#include "bench/Workloads.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include "tools/bmpwrite/BmpFields.h"
#include "tools/bmpwrite/Rows.h"
#include "tools/bmpwrite/StreamingFile.h"

namespace bench {
namespace {

// Shifts and odd multipliers lose no information, so different inputs give different results; 0
// stays 0.
std::uint32_t mix(std::uint32_t v) {
    v ^= v >> 16;
    v *= 0x7feb352dU;
    v ^= v >> 15;
    v *= 0x846ca68bU;
    v ^= v >> 16;
    return v;
}

// Maps 0..range-1 onto 0..255, rounding down: 320 of 640 gives 320 * 255 / 639 = 127. A range of 1
// gives 0 instead of dividing by zero.
std::uint8_t ramp(long long value, long long range) {
    return static_cast<std::uint8_t>(range > 1 ? value * 255 / (range - 1) : 0);
}

// Smooth colours, so that a peer sampling a pixel to one side of ours still agrees within a step.
std::uint32_t background_pixel(int x, int y, int width, int height) {
    const std::uint32_t blue = ramp(x, width);
    const std::uint32_t green = ramp(y, height);
    const std::uint32_t red = ramp(x + y, static_cast<long long>(width) + height);
    // Blue is the lowest byte and red runs backwards, so the top-left pixel is 0xFF0000.
    return blue | green << 8 | (255 - red) << 16;
}

// One blob per cell of a square grid, its centre moved about within the cell; the disc covers 40 %
// of the cell. Outside the blobs a gradient whose blue never drops below 64, so never pure black.
class OverlayPattern {
public:
    // The radius solves pi * r * r = 0.4 * cell * cell. An overlay 320 wide has cells of 26 and a
    // radius of about 9.28. The minimum of 8 keeps the cell from becoming 0, by which pixel()
    // divides, in narrow pictures.
    OverlayPattern(int width, int height)
        : width_(width),
          height_(height),
          cell_(std::max(8, width / 12)),
          radius_(cell_ * std::sqrt(0.4 / 3.14159265358979)) {}

    std::uint32_t pixel(int x, int y) const {
        const int cx = x / cell_;
        const int cy = y / cell_;
        const std::uint32_t h = mix(static_cast<std::uint32_t>(cx) * 7919U + static_cast<std::uint32_t>(cy) * 104729U);
        // How far the centre may move before the disc leaves its cell, about 3.72 for a cell of
        // 26. Because discs stay inside, a pixel need be tested against its own cell's blob alone.
        const double slack = cell_ / 2.0 - radius_;
        // The hash's low half moves the centre across and its high half down, each scaled to
        // -1..1. Cell 0,0 hashes to 0, so its disc touches the cell's left and top edges.
        const double ox = cx * cell_ + cell_ / 2.0 + slack * ((h & 0xFFFF) / 65535.0 * 2 - 1);
        const double oy = cy * cell_ + cell_ / 2.0 + slack * ((h >> 16) / 65535.0 * 2 - 1);
        const double dx = x + 0.5 - ox;
        const double dy = y + 0.5 - oy;
        if (dx * dx + dy * dy < radius_ * radius_) return 0;
        const std::uint32_t blue = 64 + ramp(x + y, static_cast<long long>(width_) + height_) * 191U / 255U;
        return blue | std::uint32_t{ramp(y, height_)} << 8 | std::uint32_t{ramp(x, width_)} << 16;
    }

private:
    int width_;
    int height_;
    int cell_;
    double radius_;
};

// Rows stored bottom-up, as most files are. A 32-bit pixel's fourth byte stays 0 (no alpha), so
// pure black stays the only transparent colour.
template <typename PixelAt>
void write_picture(const std::string& path, int width, int height, int bit_count, PixelAt pixel_at) {
    bmpwrite::BmpFields fields;
    fields.width = width;
    fields.height = height;
    fields.bit_count = static_cast<std::uint16_t>(bit_count);
    const int bytes_per_pixel = bit_count / 8;
    bmpwrite::StreamingFile out(path, fields);
    out.write_rows([&](int y, std::span<std::uint8_t> row) {
        std::uint8_t* d = row.data();
        for (int x = 0; x < width; ++x, d += bytes_per_pixel) {
            bmpwrite::store_pixel(d, pixel_at(x, y) & 0xFFFFFFu, bytes_per_pixel);
        }
    });
    out.close();
}

}  // namespace

const std::vector<Workload>& standard_workloads() {
    static const std::vector<Workload> all{
        {"S", 640, 400, 320, 200, 24},       {"M", 1920, 1080, 1280, 720, 24},     {"L", 6000, 4000, 3000, 2000, 24},
        {"L32", 6000, 4000, 3000, 2000, 32}, {"XL", 20000, 20000, 3000, 2000, 24},
    };
    return all;
}

// Keeps the order of the list, and a name given twice is chosen twice. Names must match exactly:
// spaces are not trimmed, and an empty name, as after a trailing comma, throws.
std::vector<Workload> select_workloads(const std::string& names) {
    if (names.empty()) return select_workloads("S,M,L,L32");
    std::vector<Workload> chosen;
    std::size_t start = 0;
    while (start <= names.size()) {
        // Without a further comma the name runs to the end: in "S,L32" the second name starts at
        // 2, the end is 5, and start becomes 6, which stops the loop.
        const std::size_t comma = std::min(names.find(',', start), names.size());
        const std::string name = names.substr(start, comma - start);
        bool found = false;
        for (const Workload& w : standard_workloads()) {
            if (w.name == name) {
                chosen.push_back(w);
                found = true;
            }
        }
        if (!found) throw std::runtime_error("no workload named \"" + name + "\" (S, M, L, L32, XL)");
        start = comma + 1;
    }
    return chosen;
}

WorkloadFiles write_workload(const Workload& w, const std::string& directory) {
    WorkloadFiles files{directory + "/" + w.name + "-background.bmp", directory + "/" + w.name + "-overlay.bmp"};
    write_picture(files.background, w.background_width, w.background_height, w.bit_count,
                  [&](int x, int y) { return background_pixel(x, y, w.background_width, w.background_height); });
    const OverlayPattern pattern(w.overlay_width, w.overlay_height);
    write_picture(files.overlay, w.overlay_width, w.overlay_height, w.bit_count,
                  [&](int x, int y) { return pattern.pixel(x, y); });
    return files;
}

void rewrite_in_place(const std::string& path) {
    // Opened without truncation, so the file keeps its length throughout.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path + " to rewrite it");
    std::vector<std::uint8_t> chunk(std::size_t{4} << 20);
    off_t at = 0;
    for (;;) {
        const ssize_t got = ::pread(fd, chunk.data(), chunk.size(), at);
        if (got <= 0) break;
        // Each chunk goes back to the offset it was read from before the next is read. A file of 9
        // MiB and 7 bytes takes chunks of 4 MiB, 4 MiB and 1 MiB + 7. A short write counts as a
        // failure.
        if (::pwrite(fd, chunk.data(), static_cast<std::size_t>(got), at) != got) {
            ::close(fd);
            throw std::runtime_error("cannot rewrite " + path);
        }
        at += got;
    }
    ::close(fd);
}

void write_bmp32(const std::string& path, const graphics::Surface& pixels) {
    bmpwrite::BmpFields fields;
    fields.width = pixels.width;
    // A negative height marks a BMP's rows as top-down, the order in which the loop below writes
    // them.
    fields.height = -pixels.height;
    fields.bit_count = 32;
    bmpwrite::StreamingFile out(path, fields);
    const std::size_t row_bytes = static_cast<std::size_t>(pixels.width) * 4;
    const auto* row = reinterpret_cast<const std::uint8_t*>(pixels.bits);
    // Steps by the surface's stride but writes just the pixels' bytes, so padding between rows
    // stays out of the file; 32-bit rows need none there.
    for (int y = 0; y < pixels.height; ++y, row += pixels.stride_bytes) out.write({row, row_bytes});
    out.close();
}

}  // namespace bench
