#include "app/PictureFile.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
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
bool write_bmp(TBitmap& picture, std::FILE* out, const WriteOptions&) {
    const auto width = static_cast<std::uint32_t>(picture.Width());
    const auto headers = bmp::bmp24_headers(width, static_cast<std::uint32_t>(picture.Height()));
    if (std::fwrite(headers.data(), 1, headers.size(), out) != headers.size()) return false;
    const auto stride = static_cast<std::size_t>(bmp::bmp24_row_stride(width));

    // Rows are gathered into chunks of a few MiB and each chunk is handed over in one write.
    const std::size_t rows_per_chunk = std::max<std::size_t>(1, kChunkBytes / stride);
    std::vector<std::uint8_t> chunk(rows_per_chunk * stride);
    std::size_t filled = 0;
    for (int y = picture.Height() - 1; y >= 0; --y) {
        const auto* in = static_cast<const std::uint8_t*>(picture.ScanLine(y));
        std::uint8_t* line = chunk.data() + filled * stride;
        graphics::bgra_to_bgr(in, line, width);
        std::memset(line + 3 * width, 0, stride - 3 * width);  // the row's padding
        if (++filled == rows_per_chunk || y == 0) {
            if (std::fwrite(chunk.data(), stride, filled, out) != filled) return false;
            filled = 0;
        }
    }
    return true;
}

void png_failed(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }
void png_warned(png_structp, png_const_charp) {}

// Everything libpng may jump out of: only plain locals here, so that nothing is left undestroyed.
bool png_rows(png_structp png, png_infop info, TBitmap& picture, std::FILE* out, int level, std::uint8_t* line) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.Width()), static_cast<png_uint_32>(picture.Height()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, kPngFilters);
    png_write_info(png, info);
    for (int y = 0; y < picture.Height(); ++y) {
        graphics::bgra_to_rgb(static_cast<const std::uint8_t*>(picture.ScanLine(y)), line,
                              static_cast<std::size_t>(picture.Width()));
        png_write_row(png, line);
    }
    png_write_end(png, nullptr);
    return true;
}

bool write_png(TBitmap& picture, std::FILE* out, const WriteOptions& options) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warned);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(picture.Width()) * 3);
    const bool written = info != nullptr && png_rows(png, info, picture, out, options.png_level, line.data());
    png_destroy_write_struct(&png, &info);
    return written;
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
        {".png", "PNG", "an 8-bit RGB PNG file", write_png},
        {".bmp", "BMP", "a 24-bit BMP file", write_bmp},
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
    const bool written = format.write(picture, out, options);
    return std::fflush(out) == 0 && written;
}

bool write_to_standard_output(TBitmap& picture, const Format& format, const WriteOptions& options) {
    // Large writes, as into a file; standard output is written once, before anything else.
    static std::array<char, 1 << 20> buffer;
    std::setvbuf(stdout, buffer.data(), _IOFBF, buffer.size());
    return write(picture, format, stdout, options);
}

void save(TBitmap& picture, const Format& format, const std::string& path, const WriteOptions& options) {
    OutputFile file(path);
    if (!write(picture, format, file.stream(), options)) throw EFCreateError(path, errno != 0 ? errno : EIO);
    file.commit();
}

}  // namespace picture_file
