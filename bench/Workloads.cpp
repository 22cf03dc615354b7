#include "bench/Workloads.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace bench {
namespace {

class OutputFile {
public:
    explicit OutputFile(const std::string& path) : path_(path) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0) fail();
    }
    ~OutputFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        while (size > 0) {
            const ssize_t written = ::write(fd_, bytes, size);
            if (written < 0) {
                if (errno == EINTR) continue;
                fail();
            }
            bytes += written;
            size -= static_cast<std::size_t>(written);
        }
    }
    void close() {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) fail();
    }

private:
    [[noreturn]] void fail() const {
        throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
    }
    std::string path_;
    int fd_ = -1;
};

void put16(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, std::uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

// File header and BITMAPINFOHEADER for an uncompressed picture.
std::array<unsigned char, 54> bmp_headers(int width, int height, int bit_count, std::uint64_t data_size) {
    std::array<unsigned char, 54> h{};
    h[0] = 'B';
    h[1] = 'M';
    put32(&h[2], static_cast<std::uint32_t>(54 + data_size));
    put32(&h[10], 54);
    put32(&h[14], 40);
    put32(&h[18], static_cast<std::uint32_t>(width));
    put32(&h[22], static_cast<std::uint32_t>(height));
    put16(&h[26], 1);
    put16(&h[28], static_cast<std::uint32_t>(bit_count));
    put32(&h[34], static_cast<std::uint32_t>(data_size));
    put32(&h[38], 2835);  // 72 dpi
    put32(&h[42], 2835);
    return h;
}

std::uint32_t mix(std::uint32_t v) {
    v ^= v >> 16;
    v *= 0x7feb352dU;
    v ^= v >> 15;
    v *= 0x846ca68bU;
    v ^= v >> 16;
    return v;
}

std::uint8_t ramp(long long value, long long range) {
    return static_cast<std::uint8_t>(range > 1 ? value * 255 / (range - 1) : 0);
}

// Smooth colours, so that a peer sampling a pixel to one side of ours still agrees within a step.
std::uint32_t background_pixel(int x, int y, int width, int height) {
    const std::uint32_t blue = ramp(x, width);
    const std::uint32_t green = ramp(y, height);
    const std::uint32_t red = ramp(x + y, static_cast<long long>(width) + height);
    return blue | green << 8 | (255 - red) << 16;
}

// One blob per cell of a square grid, its centre moved about within the cell; the disc covers 40 %
// of the cell. Outside the blobs a gradient whose blue never drops below 64, so never pure black.
class OverlayPattern {
public:
    OverlayPattern(int width, int height)
        : width_(width), height_(height), cell_(std::max(8, width / 12)),
          radius_(cell_ * std::sqrt(0.4 / 3.14159265358979)) {}

    std::uint32_t pixel(int x, int y) const {
        const int cx = x / cell_;
        const int cy = y / cell_;
        const std::uint32_t h = mix(static_cast<std::uint32_t>(cx) * 7919U + static_cast<std::uint32_t>(cy) * 104729U);
        const double slack = cell_ / 2.0 - radius_;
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

template <typename PixelAt>
void write_picture(const std::string& path, int width, int height, int bit_count, PixelAt pixel_at) {
    const int bytes_per_pixel = bit_count / 8;
    const std::size_t stride = (static_cast<std::size_t>(width) * static_cast<std::size_t>(bytes_per_pixel) + 3) & ~std::size_t{3};
    OutputFile out(path);
    const auto headers = bmp_headers(width, height, bit_count, stride * static_cast<std::size_t>(height));
    out.write(headers.data(), headers.size());
    std::vector<unsigned char> row(stride, 0);
    for (int file_row = 0; file_row < height; ++file_row) {
        const int y = height - 1 - file_row;  // stored bottom-up, as most files are
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = pixel_at(x, y);
            unsigned char* d = &row[static_cast<std::size_t>(x) * static_cast<std::size_t>(bytes_per_pixel)];
            d[0] = static_cast<unsigned char>(p);
            d[1] = static_cast<unsigned char>(p >> 8);
            d[2] = static_cast<unsigned char>(p >> 16);
            if (bytes_per_pixel == 4) d[3] = 0;  // no alpha: pure black stays the only transparent colour
        }
        out.write(row.data(), row.size());
    }
    out.close();
}

}  // namespace

const std::vector<Workload>& standard_workloads() {
    static const std::vector<Workload> all{
        {"S", 640, 400, 320, 200, 24},
        {"M", 1920, 1080, 1280, 720, 24},
        {"L", 6000, 4000, 3000, 2000, 24},
        {"L32", 6000, 4000, 3000, 2000, 32},
    };
    return all;
}

std::vector<Workload> select_workloads(const std::string& names) {
    if (names.empty()) return standard_workloads();
    std::vector<Workload> chosen;
    std::size_t start = 0;
    while (start <= names.size()) {
        const std::size_t comma = std::min(names.find(',', start), names.size());
        const std::string name = names.substr(start, comma - start);
        bool found = false;
        for (const Workload& w : standard_workloads()) {
            if (w.name == name) {
                chosen.push_back(w);
                found = true;
            }
        }
        if (!found) throw std::runtime_error("no workload named \"" + name + "\" (S, M, L, L32)");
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

void write_bmp32(const std::string& path, const graphics::Surface& pixels) {
    const std::size_t row_bytes = static_cast<std::size_t>(pixels.width) * 4;
    OutputFile out(path);
    const auto headers = bmp_headers(pixels.width, -pixels.height, 32, row_bytes * static_cast<std::size_t>(pixels.height));
    out.write(headers.data(), headers.size());
    const auto* row = reinterpret_cast<const unsigned char*>(pixels.bits);
    for (int y = 0; y < pixels.height; ++y, row += pixels.stride_bytes) out.write(row, row_bytes);
    out.close();
}

}  // namespace bench
