#include "app/PictureFile.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "app/OutputFile.h"
#include "platform/graphics/PixelLines.h"
#include "platform/graphics/bmp/HeaderWriter.h"
#include "platform/system/SysUtils.h"

namespace picture_file {
namespace {

// With the Up filter the files of photographs and drawings both stay well under the size of the same
// picture as a 24-bit BMP, even at the fastest level.
constexpr int kPngFilters = PNG_FILTER_UP;
constexpr std::size_t kChunkBytes = std::size_t{256} << 10;

// A 24-bit picture stored bottom-up, as every reader reads it. The composed picture has the
// background's size, which the decoder accepted, so its sizes fit the headers.
// Row y's pixels, as bytes B,G,R,A.
const std::uint8_t* row_bytes(const graphics::Surface& band, int y) {
    return reinterpret_cast<const std::uint8_t*>(band.bits) + static_cast<std::ptrdiff_t>(y) * band.stride_bytes;
}

class BmpWriter final : public BandWriter {
public:
    explicit BmpWriter(std::FILE* out) : out_(out) {}

    bool begin(int width, int height) override {
        width_ = static_cast<std::uint32_t>(width);
        const auto headers = bmp::bmp24_headers(width_, static_cast<std::uint32_t>(height));
        stride_ = static_cast<std::size_t>(bmp::bmp24_row_stride(width_));
        // Rows are gathered into chunks and each chunk is handed over in one write; a small picture's
        // chunk is only as large as the picture.
        rows_per_chunk_ = std::clamp<std::size_t>(kChunkBytes / stride_, 1, static_cast<std::size_t>(height));
        chunk_.resize(rows_per_chunk_ * stride_);
        return std::fwrite(headers.data(), 1, headers.size(), out_) == headers.size();
    }

    bool rows(const graphics::Surface& band) override {
        std::size_t filled = 0;
        for (int y = band.height - 1; y >= 0; --y) {
            std::uint8_t* line = chunk_.data() + filled * stride_;
            graphics::bgra_to_bgr(row_bytes(band, y), line, width_);
            std::memset(line + 3 * width_, 0, stride_ - 3 * width_);  // the row's padding
            if (++filled == rows_per_chunk_ || y == 0) {
                if (std::fwrite(chunk_.data(), stride_, filled, out_) != filled) return false;
                filled = 0;
            }
        }
        return true;
    }

    bool end() override { return true; }

private:
    std::FILE* out_;
    std::uint32_t width_ = 0;
    std::size_t stride_ = 0, rows_per_chunk_ = 1;
    std::vector<std::uint8_t> chunk_;
};

void png_failed(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }
void png_warned(png_structp, png_const_charp) {}

// An 8-bit RGB PNG, rows top-down through libpng's row interface. Each call that libpng may jump out of
// holds only plain locals, so that nothing is left undestroyed.
class PngWriter final : public BandWriter {
public:
    PngWriter(std::FILE* out, const WriteOptions& options) : out_(out), level_(options.png_level) {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warned);
        if (png_ != nullptr) info_ = png_create_info_struct(png_);
    }
    ~PngWriter() override { png_destroy_write_struct(&png_, &info_); }
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    bool begin(int width, int height) override {
        if (info_ == nullptr) return false;
        line_.resize(static_cast<std::size_t>(width) * 3);
        return header(width, height);
    }

    bool rows(const graphics::Surface& band) override {
        if (setjmp(png_jmpbuf(png_))) return false;
        for (int y = 0; y < band.height; ++y) {
            graphics::bgra_to_rgb(row_bytes(band, y), line_.data(), static_cast<std::size_t>(band.width));
            png_write_row(png_, line_.data());
        }
        return true;
    }

    bool end() override {
        if (setjmp(png_jmpbuf(png_))) return false;
        png_write_end(png_, nullptr);
        return true;
    }

private:
    bool header(int width, int height) {
        if (setjmp(png_jmpbuf(png_))) return false;
        png_init_io(png_, out_);
        png_set_IHDR(png_, info_, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_compression_level(png_, level_);
        png_set_filter(png_, PNG_FILTER_TYPE_BASE, kPngFilters);
        png_write_info(png_, info_);
        return true;
    }

    std::FILE* out_;
    int level_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    std::vector<std::uint8_t> line_;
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

std::span<const Format> formats() {
    static constexpr Format kFormats[] = {
        {".png", "PNG", "an 8-bit RGB PNG file", BandOrder::top_first, png_writer},
        {".bmp", "BMP", "a 24-bit BMP file", BandOrder::bottom_first, bmp_writer},
    };
    return kFormats;
}

const Format* format_of(std::string_view path) {
    for (const Format& format : formats()) {
        if (ends_with(path, format.extension)) return &format;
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
    std::string list;
    const std::span<const Format> all = formats();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i > 0) list += i + 1 == all.size() ? " or " : ", ";
        list += all[i].extension;
    }
    return list;
}

bool write(TBitmap& picture, const Format& format, std::FILE* out, const WriteOptions& options) {
    const std::unique_ptr<BandWriter> writer = format.writer(out, options);
    const bool written =
        writer->begin(picture.Width(), picture.Height()) && writer->rows(*picture.Canvas()->Handle()) && writer->end();
    return std::fflush(out) == 0 && written;
}

void buffer_standard_output() {
    // Standard output is written once, before anything else: one buffer for the process.
    static std::array<char, 1 << 16> buffer;
    std::setvbuf(stdout, buffer.data(), _IOFBF, buffer.size());
}

bool write_to_standard_output(TBitmap& picture, const Format& format, const WriteOptions& options) {
    buffer_standard_output();
    return write(picture, format, stdout, options);
}

void save(TBitmap& picture, const Format& format, const std::string& path, const WriteOptions& options) {
    OutputFile file(path);
    if (!write(picture, format, file.stream(), options)) throw EFCreateError(path, errno != 0 ? errno : EIO);
    file.commit();
}

}  // namespace picture_file
