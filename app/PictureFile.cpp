#include "app/PictureFile.h"

#include "app/JpegWriter.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/graphics/PixelLines.h"
#include "platform/graphics/bmp/HeaderWriter.h"
#include "platform/graphics/png/PngEncoder.h"
#include "platform/system/Parallel.h"

namespace picture_file {
namespace {

constexpr std::size_t kChunkBytes = std::size_t{256} << 10;

void write_all(const void* bytes, std::size_t size, std::size_t count, std::FILE* out) {
    errno = 0;
    if (std::fwrite(bytes, size, count, out) != count) raise_write_failed();
}

// Row y's pixels, as bytes B,G,R,A.
const std::uint8_t* row_bytes(const graphics::Surface& band, int y) {
    return reinterpret_cast<const std::uint8_t*>(band.bits) + static_cast<std::ptrdiff_t>(y) * band.stride_bytes;
}

// A 24-bit picture stored bottom-up, as every reader reads it. The composed picture has the
// background's size, which the decoder accepted, so its sizes fit the headers.
class BmpWriter final : public BandWriter {
public:
    explicit BmpWriter(std::FILE* out) : out_(out) {}

    void begin(int width, int height) override {
        width_ = static_cast<std::uint32_t>(width);
        const auto headers = bmp::bmp24_headers(width_, static_cast<std::uint32_t>(height));
        stride_ = static_cast<std::size_t>(bmp::bmp24_row_stride(width_));
        // Rows are gathered into chunks and each chunk is handed over in one write; a small picture's
        // chunk is only as large as the picture, and a row longer than a chunk goes out in pieces of one.
        rows_per_chunk_ = std::clamp<std::size_t>(kChunkBytes / stride_, 1, static_cast<std::size_t>(height));
        chunk_.resize(stride_ > kChunkBytes ? kChunkBytes / 3 * 3 : rows_per_chunk_ * stride_);
        write_all(headers.data(), 1, headers.size(), out_);
    }

    void rows(const graphics::Surface& band) override {
        if (stride_ > chunk_.size()) return long_rows(band);
        std::size_t filled = 0;
        for (int y = band.height - 1; y >= 0; --y) {
            std::uint8_t* line = chunk_.data() + filled * stride_;
            graphics::bgra_to_bgr(row_bytes(band, y), line, width_);
            std::memset(line + 3 * width_, 0, stride_ - 3 * width_);  // the row's padding
            if (++filled == rows_per_chunk_ || y == 0) {
                write_all(chunk_.data(), stride_, filled, out_);
                filled = 0;
            }
        }
    }

    void end() override {}

private:
    // Rows longer than a chunk, each converted and written a chunk's worth of pixels at a time: a row of
    // any length costs one chunk beside the picture.
    void long_rows(const graphics::Surface& band) {
        const std::size_t pixels_each = chunk_.size() / 3;
        constexpr std::uint8_t kPadding[3] = {};
        for (int y = band.height - 1; y >= 0; --y) {
            const std::uint8_t* row = row_bytes(band, y);
            for (std::size_t x = 0; x < width_; x += pixels_each) {
                const std::size_t count = std::min<std::size_t>(pixels_each, width_ - x);
                graphics::bgra_to_bgr(row + 4 * x, chunk_.data(), count);
                write_all(chunk_.data(), 1, 3 * count, out_);
            }
            write_all(kPadding, 1, stride_ - 3 * width_, out_);
        }
    }

    std::FILE* out_;
    std::uint32_t width_ = 0;
    std::size_t stride_ = 0, rows_per_chunk_ = 1;
    std::vector<std::uint8_t> chunk_;
};

// An 8-bit RGB PNG, rows top-down, compressed on this thread's share of the processors by png::RowEncoder
// (each band's pieces while the composition goes on with the next band). Its bytes go out
// through write_all, so a failed write keeps the system's reason.
class PngWriter final : public BandWriter {
public:
    PngWriter(std::FILE* out, const WriteOptions& options) : out_(out), level_(options.png_level) {}

    void begin(int width, int height) override {
        encoder_ = std::make_unique<png::RowEncoder>(
            static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), level_,
            [out = out_](const std::uint8_t* bytes, std::size_t size) { write_all(bytes, 1, size, out); },
            sys::threads_here());
        encoder_->begin();
    }

    void rows(const graphics::Surface& band) override { encoder_->rows(band); }

    void end() override { encoder_->end(); }

private:
    std::FILE* out_;
    int level_;
    std::unique_ptr<png::RowEncoder> encoder_;
};

std::unique_ptr<BandWriter> bmp_writer(std::FILE* out, const WriteOptions&) { return std::make_unique<BmpWriter>(out); }

std::unique_ptr<BandWriter> png_writer(std::FILE* out, const WriteOptions& options) {
    return std::make_unique<PngWriter>(out, options);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_in_any_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && same_in_any_case(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace

std::string reason_of_failed_write() {
    const int error = errno;
    return error != 0 ? std::strerror(error) : "The write was cut short";
}

void raise_write_failed() { throw WriteFailed(reason_of_failed_write()); }

std::span<const Format> formats() {
    static constexpr Format kFormats[] = {
        {".png", "PNG", "an 8-bit RGB PNG file", BandOrder::top_first, png_writer},
        {".bmp", "BMP", "a 24-bit BMP file", BandOrder::bottom_first, bmp_writer},
        {".jpg", "JPEG", "a baseline JPEG file (.jpeg too)", BandOrder::top_first, jpeg_writer, ".jpeg"},
    };
    return kFormats;
}

const Format* format_of(std::string_view path) {
    for (const Format& format : formats()) {
        if (ends_with(path, format.extension) || (format.also != nullptr && ends_with(path, format.also))) {
            return &format;
        }
    }
    return nullptr;
}

const Format* format_named(std::string_view name) {
    for (const Format& format : formats()) {
        if (same_in_any_case(name, format.name)) return &format;
    }
    return nullptr;
}

std::string names() {
    std::string list;
    for (const Format& format : formats()) {
        if (!list.empty()) list += '|';
        for (const char* c = format.name; *c != '\0'; ++c) list += lower(*c);
    }
    return list;
}

std::string extensions() {
    std::vector<const char*> all;
    for (const Format& format : formats()) {
        all.push_back(format.extension);
        if (format.also != nullptr) all.push_back(format.also);
    }
    std::string list;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i > 0) list += i + 1 == all.size() ? " or " : ", ";
        list += all[i];
    }
    return list;
}

void buffer_standard_output() {
    // Standard output is written once, before anything else: one buffer for the process.
    static std::array<char, 1 << 16> buffer;
    std::setvbuf(stdout, buffer.data(), _IOFBF, buffer.size());
}

}  // namespace picture_file
