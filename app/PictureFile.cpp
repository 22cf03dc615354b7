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

// The fastest zlib level; with the Up filter the files of photographs and drawings both stay well
// under the size of the same picture as a 24-bit BMP.
constexpr int kPngLevel = 1;
constexpr int kPngFilters = PNG_FILTER_UP;
constexpr std::size_t kChunkBytes = std::size_t{4} << 20;

// A 24-bit picture stored bottom-up, as every reader reads it. The composed picture has the
// background's size, which the decoder accepted, so its sizes fit the headers.
bool write_bmp(TBitmap& picture, std::FILE* out) {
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
bool png_rows(png_structp png, png_infop info, TBitmap& picture, std::FILE* out, std::uint8_t* line) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.Width()), static_cast<png_uint_32>(picture.Height()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, kPngLevel);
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

bool write_png(TBitmap& picture, std::FILE* out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warned);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(picture.Width()) * 3);
    const bool written = info != nullptr && png_rows(png, info, picture, out, line.data());
    png_destroy_write_struct(&png, &info);
    return written;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char lower, char c) { return (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) == lower; });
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

std::string extensions() {
    std::string list;
    const std::span<const Format> all = formats();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i > 0) list += i + 1 == all.size() ? " or " : ", ";
        list += all[i].extension;
    }
    return list;
}

bool write(TBitmap& picture, const Format& format, std::FILE* out) {
    // Large writes, whatever the stream; the command writes one picture, so one buffer serves.
    static std::array<char, 1 << 20> buffer;
    std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
    const bool written = format.write(picture, out);
    return std::fflush(out) == 0 && written;
}

void save(TBitmap& picture, const Format& format, const std::string& path) {
    OutputFile file(path);
    if (!write(picture, format, file.stream())) throw EFCreateError(path, errno != 0 ? errno : EIO);
    file.commit();
}

}  // namespace picture_file
