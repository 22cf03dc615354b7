#include "tools/bmpwrite/EmbeddedStreams.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace bmpwrite {
namespace {

// libpng and libjpeg report errors by longjmp; these functions keep nothing with a destructor in the
// frames a jump crosses, and turn the jump into an exception afterwards.

void append_png(png_structp png, png_bytep data, std::size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flush_png(png_structp) {}

[[gnu::noinline]] void write_png_rows(png_structp png, png_infop info, const PngPicture& picture,
                                      std::vector<std::uint8_t>& row) {
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height),
                 picture.bit_depth, picture.colour_type, picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    for (const std::uint32_t rgb : picture.palette) {
        palette.push_back(
            {static_cast<png_byte>(rgb >> 16), static_cast<png_byte>(rgb >> 8), static_cast<png_byte>(rgb)});
    }
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!picture.palette_alpha.empty()) {
        png_set_tRNS(png, info, picture.palette_alpha.data(), static_cast<int>(picture.palette_alpha.size()), nullptr);
    }
    if (!picture.transparent.empty()) {
        png_color_16 colour{};
        colour.gray = picture.transparent[0];
        if (picture.transparent.size() == 3) {
            colour.red = picture.transparent[0];
            colour.green = picture.transparent[1];
            colour.blue = picture.transparent[2];
        }
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    png_write_info(png, info);
    const int channels = png_get_channels(png, info);
    const std::size_t per_row = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(channels);
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < picture.height; ++y) {
            // Samples packed as PNG stores them: big-endian 16-bit, or several small ones a byte.
            std::fill(row.begin(), row.end(), 0);
            for (std::size_t i = 0; i < per_row; ++i) {
                const std::uint16_t v = picture.samples[static_cast<std::size_t>(y) * per_row + i];
                if (picture.bit_depth == 16) {
                    row[2 * i] = static_cast<std::uint8_t>(v >> 8);
                    row[2 * i + 1] = static_cast<std::uint8_t>(v);
                } else {
                    const auto per_byte = static_cast<std::size_t>(8 / picture.bit_depth);
                    const auto shift =
                        static_cast<unsigned>(picture.bit_depth) * static_cast<unsigned>(per_byte - 1 - i % per_byte);
                    row[i / per_byte] = static_cast<std::uint8_t>(row[i / per_byte] | v << shift);
                }
            }
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, nullptr);
}

bool write_png(png_structp png, png_infop info, const PngPicture& picture, std::vector<std::uint8_t>& row) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    write_png_rows(png, info, picture, row);
    return true;
}

struct JpegFailure {
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    const std::vector<jpeg_scan_info>* scans = nullptr;  // a scan script of our own, if any
};

// A grey progressive script of many scans: the DC coefficients, then each AC coefficient first to 4
// bits short of its precision and refined one bit a scan.
std::vector<jpeg_scan_info> scan_per_bit_script() {
    std::vector<jpeg_scan_info> scans;
    scans.push_back({1, {0, 0, 0, 0}, 0, 0, 0, 0});
    for (int k = 1; k < 64; ++k) {
        scans.push_back({1, {0, 0, 0, 0}, k, k, 0, 4});
        for (int bit = 4; bit > 0; --bit) scans.push_back({1, {0, 0, 0, 0}, k, k, bit, bit - 1});
    }
    return scans;
}

void on_jpeg_error(j_common_ptr info) {
    auto* failure = static_cast<JpegFailure*>(info->client_data);
    (*info->err->format_message)(info, failure->message);
    std::longjmp(failure->jump, 1);
}

[[gnu::noinline]] void compress(jpeg_compress_struct& info, const JpegPicture& picture, unsigned char** out,
                                unsigned long* size) {
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, size);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = picture.components;
    info.in_color_space = picture.components == 1 ? JCS_GRAYSCALE : picture.components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    if (picture.components == 4) {
        if (picture.ycck) jpeg_set_colorspace(&info, JCS_YCCK);
        info.write_Adobe_marker = picture.adobe_marker ? TRUE : FALSE;
    }
    jpeg_set_quality(&info, picture.quality, TRUE);
    if (!picture.subsampled) {
        for (int c = 0; c < info.num_components; ++c) {
            info.comp_info[c].h_samp_factor = 1;
            info.comp_info[c].v_samp_factor = 1;
        }
    }
    if (picture.progressive) jpeg_simple_progression(&info);
    const auto* own = static_cast<JpegFailure*>(info.client_data)->scans;
    if (own != nullptr) {
        info.scan_info = own->data();
        info.num_scans = static_cast<int>(own->size());
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        auto* row = const_cast<JSAMPLE*>(picture.samples.data() + static_cast<std::size_t>(info.next_scanline) *
                                                                      static_cast<std::size_t>(picture.width) *
                                                                      static_cast<std::size_t>(picture.components));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
}

bool write_jpeg(jpeg_compress_struct& info, const JpegPicture& picture, unsigned char** out, unsigned long* size) {
    if (setjmp(static_cast<JpegFailure*>(info.client_data)->jump) != 0) return false;
    compress(info, picture, out, size);
    return true;
}

// RGB, or the four inks as stored: each pixel's samples packed into one word, the first the highest.
[[gnu::noinline]] void decompress(jpeg_decompress_struct& info, const std::vector<std::uint8_t>& stream,
                                  J_COLOR_SPACE out, std::vector<std::uint32_t>& pixels,
                                  std::vector<std::uint8_t>& row) {
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, stream.data(), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = out;
    jpeg_start_decompress(&info);
    const auto channels = static_cast<std::size_t>(info.output_components);
    pixels.resize(static_cast<std::size_t>(info.output_width) * info.output_height);
    row.resize(static_cast<std::size_t>(info.output_width) * channels);
    while (info.output_scanline < info.output_height) {
        std::uint32_t* words = pixels.data() + static_cast<std::size_t>(info.output_scanline) * info.output_width;
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        for (std::size_t x = 0; x < info.output_width; ++x) {
            std::uint32_t word = 0;
            for (std::size_t c = 0; c < channels; ++c) word = word << 8 | row[channels * x + c];
            words[x] = word;
        }
    }
    jpeg_finish_decompress(&info);
}

bool decode_jpeg(jpeg_decompress_struct& info, const std::vector<std::uint8_t>& stream, J_COLOR_SPACE out,
                 std::vector<std::uint32_t>& pixels, std::vector<std::uint8_t>& row) {
    if (setjmp(static_cast<JpegFailure*>(info.client_data)->jump) != 0) return false;
    decompress(info, stream, out, pixels, row);
    return true;
}

std::vector<std::uint32_t> decode_to(const std::vector<std::uint8_t>& stream, J_COLOR_SPACE out) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    JpegFailure failure{};
    info.err = jpeg_std_error(&errors);
    errors.error_exit = on_jpeg_error;
    info.client_data = &failure;
    std::vector<std::uint32_t> pixels;
    std::vector<std::uint8_t> row;
    const bool decoded = decode_jpeg(info, stream, out, pixels, row);
    jpeg_destroy_decompress(&info);
    if (!decoded) throw std::runtime_error(std::string("libjpeg cannot decode the stream: ") + failure.message);
    return pixels;
}

void append_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::uint32_t be32_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t{bytes.at(at)} << 24 | std::uint32_t{bytes.at(at + 1)} << 16 |
           std::uint32_t{bytes.at(at + 2)} << 8 | bytes.at(at + 3);
}

void append_chunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data, std::size_t size) {
    append_be32(out, static_cast<std::uint32_t>(size));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    append_be32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

std::vector<std::uint8_t> inflated(const std::vector<std::uint8_t>& packed) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw std::runtime_error("zlib cannot start");
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> piece(std::size_t{1} << 16);
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = piece.data();
        z.avail_out = static_cast<uInt>(piece.size());
        status = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), piece.data(), z.next_out);
    }
    inflateEnd(&z);
    if (status != Z_STREAM_END) throw std::runtime_error("the PNG's image data does not inflate");
    return out;
}

// Runs deflate over `in` with `flush`, appending what comes out.
void deflate_into(z_stream& z, const std::uint8_t* in, std::size_t size, int flush, std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> piece(std::size_t{1} << 16);
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(size);
    do {
        z.next_out = piece.data();
        z.avail_out = static_cast<uInt>(piece.size());
        if (deflate(&z, flush) == Z_STREAM_ERROR) throw std::runtime_error("zlib cannot compress");
        out.insert(out.end(), piece.data(), z.next_out);
    } while (z.avail_out == 0 || z.avail_in > 0);
}

}  // namespace

std::vector<std::uint8_t> png_stream(const PngPicture& picture) {
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(picture.width) * 8 + 8);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) throw std::runtime_error("libpng cannot start");
    png_set_write_fn(png, &out, append_png, flush_png);
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);  // libpng's own bounds, past its default million a side
    const bool written = write_png(png, info, picture, row);
    png_destroy_write_struct(&png, &info);
    if (!written) throw std::runtime_error("libpng cannot write the picture");
    return out;
}

std::vector<std::uint8_t> patterned_rgba_png(int width, int height, bool interlaced) {
    PngPicture png;
    png.width = width;
    png.height = height;
    png.colour_type = 6;
    png.interlaced = interlaced;
    for (int i = 0; i < width * height; ++i) {
        png.samples.insert(png.samples.end(),
                           {static_cast<std::uint16_t>(i % 256), 7, static_cast<std::uint16_t>(i * 3 % 256),
                            static_cast<std::uint16_t>(i % 4 * 85)});
    }
    return png_stream(png);
}

std::vector<std::uint8_t> patterned_jpeg(int width, int height, int seed) {
    JpegPicture jpeg;
    jpeg.width = width;
    jpeg.height = height;
    for (int i = 0; i < width * height * 3; ++i)
        jpeg.samples.push_back(static_cast<std::uint8_t>((i * 11 + seed) % 256));
    return jpeg_stream(jpeg);
}

BmpFields embedded_picture(std::uint32_t compression, int width, int height, std::vector<std::uint8_t> stream) {
    BmpFields fields;
    fields.width = width;
    fields.height = height;
    fields.bit_count = 0;
    fields.compression = compression;
    fields.pixel_data = std::move(stream);
    return fields;
}

std::vector<std::uint8_t> jpeg_stream(const JpegPicture& picture) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    JpegFailure failure{};
    info.err = jpeg_std_error(&errors);
    errors.error_exit = on_jpeg_error;
    info.client_data = &failure;
    std::vector<jpeg_scan_info> scans;
    if (picture.scan_per_bit) scans = scan_per_bit_script();
    if (picture.scan_per_component) {
        for (int c = 0; c < picture.components; ++c) scans.push_back({1, {c, 0, 0, 0}, 0, 63, 0, 0});
    }
    if (!scans.empty()) failure.scans = &scans;
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    const bool written = write_jpeg(info, picture, &bytes, &size);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> out(bytes, bytes + (written ? size : 0));
    std::free(bytes);
    if (!written) throw std::runtime_error(std::string("libjpeg cannot write the picture: ") + failure.message);
    return out;
}

std::vector<std::uint32_t> jpeg_default_decode(const std::vector<std::uint8_t>& stream) {
    return decode_to(stream, JCS_RGB);
}

std::vector<std::uint32_t> jpeg_decode_inks(const std::vector<std::uint8_t>& stream) {
    return decode_to(stream, JCS_CMYK);
}

std::vector<std::uint8_t> png_with_text_chunks(const std::vector<std::uint8_t>& stream, const std::string& type,
                                               std::size_t inflated_bytes, int copies) {
    const std::vector<std::uint8_t> text(inflated_bytes, 'A');
    std::vector<std::uint8_t> packed(compressBound(static_cast<uLong>(text.size())));
    uLongf packed_size = static_cast<uLongf>(packed.size());
    if (compress2(packed.data(), &packed_size, text.data(), static_cast<uLong>(text.size()), 9) != Z_OK) {
        throw std::runtime_error("zlib cannot compress the text");
    }
    packed.resize(packed_size);
    // Keyword, its zero byte, then zTXt's method or iTXt's flag, method, language and translated keyword.
    std::vector<std::uint8_t> chunk(type.begin(), type.end());
    for (const char c : std::string("Comment")) chunk.push_back(static_cast<std::uint8_t>(c));
    const std::vector<std::uint8_t> fields =
        type == "iTXt" ? std::vector<std::uint8_t>{0, 1, 0, 0, 0} : std::vector<std::uint8_t>{0, 0};
    chunk.insert(chunk.end(), fields.begin(), fields.end());
    chunk.insert(chunk.end(), packed.begin(), packed.end());
    std::vector<std::uint8_t> whole;
    append_be32(whole, static_cast<std::uint32_t>(chunk.size() - 4));
    whole.insert(whole.end(), chunk.begin(), chunk.end());
    append_be32(whole, static_cast<std::uint32_t>(crc32(0, chunk.data(), static_cast<uInt>(chunk.size()))));

    constexpr std::size_t kAfterIhdr = 8 + 25;  // the signature, then IHDR's length, type, 13 bytes and CRC
    std::vector<std::uint8_t> out(stream.begin(), stream.begin() + kAfterIhdr);
    for (int i = 0; i < copies; ++i) out.insert(out.end(), whole.begin(), whole.end());
    out.insert(out.end(), stream.begin() + kAfterIhdr, stream.end());
    return out;
}

std::vector<std::uint8_t> png_with_data_past_picture(const std::vector<std::uint8_t>& stream, std::size_t extra_bytes,
                                                     std::size_t idat_bytes) {
    // The chunks before the image data, the image data itself, and those after it.
    std::vector<std::uint8_t> before(stream.begin(), stream.begin() + 8), packed, after;
    for (std::size_t at = 8; at + 12 <= stream.size();) {
        const std::size_t size = be32_at(stream, at);
        const bool idat = std::equal(stream.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                     stream.begin() + static_cast<std::ptrdiff_t>(at + 8), "IDAT");
        const auto first = stream.begin() + static_cast<std::ptrdiff_t>(at);
        const auto last = first + static_cast<std::ptrdiff_t>(12 + size);
        if (idat) {
            packed.insert(packed.end(), first + 8, last - 4);
        } else if (packed.empty()) {
            before.insert(before.end(), first, last);
        } else {
            after.insert(after.end(), first, last);
        }
        at += 12 + size;
    }
    const std::vector<std::uint8_t> rows = inflated(packed);

    // Runs of zeros take about 2 bits for every 258 bytes: the most a deflate stream can hold.
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_RLE) != Z_OK) throw std::runtime_error("zlib cannot start");
    std::vector<std::uint8_t> data;
    deflate_into(z, rows.data(), rows.size(), Z_SYNC_FLUSH, data);
    const std::size_t picture_bytes = data.size();
    const std::vector<std::uint8_t> zeros(std::size_t{1} << 20, 0);
    while (data.size() - picture_bytes < extra_bytes) deflate_into(z, zeros.data(), zeros.size(), Z_NO_FLUSH, data);
    deflate_into(z, nullptr, 0, Z_FINISH, data);
    deflateEnd(&z);

    std::vector<std::uint8_t> out = before;
    const std::size_t step = idat_bytes == 0 ? data.size() : idat_bytes;
    for (std::size_t at = 0; at < data.size(); at += step) {
        append_chunk(out, "IDAT", data.data() + at, std::min(step, data.size() - at));
    }
    out.insert(out.end(), after.begin(), after.end());
    return out;
}

std::vector<std::uint8_t> jpeg_cut_with_end(const std::vector<std::uint8_t>& stream, std::size_t keep) {
    std::vector<std::uint8_t> out(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(keep));
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

std::vector<std::size_t> jpeg_scan_offsets(const std::vector<std::uint8_t>& stream) {
    std::vector<std::size_t> scans;
    std::size_t at = 2;  // past SOI
    while (at + 2 <= stream.size() && stream[at] == 0xFF) {
        const std::uint8_t marker = stream[at + 1];
        if (marker == 0xD9) {
            scans.push_back(at);
            return scans;
        }
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (at + 4 > stream.size()) break;
        if (marker == 0xDA) scans.push_back(at);
        at += 2 + (std::size_t{stream[at + 2]} << 8 | stream[at + 3]);
        if (marker != 0xDA) continue;
        // The coded data runs to the next marker that is neither a stuffed zero nor a restart.
        while (at + 1 < stream.size() &&
               !(stream[at] == 0xFF && stream[at + 1] != 0 && (stream[at + 1] < 0xD0 || stream[at + 1] > 0xD7))) {
            ++at;
        }
    }
    throw std::runtime_error("the JPEG stream has no end marker");
}

std::vector<std::uint8_t> jpeg_declaring(std::vector<std::uint8_t> stream, int width, int height) {
    // Markers before the frame header are skipped by their lengths; SOF0 to SOF2 hold the size.
    std::size_t at = 2;
    while (at + 9 <= stream.size() && stream[at] == 0xFF) {
        const std::uint8_t marker = stream[at + 1];
        if (marker >= 0xC0 && marker <= 0xC2) {
            stream[at + 5] = static_cast<std::uint8_t>(height >> 8);
            stream[at + 6] = static_cast<std::uint8_t>(height);
            stream[at + 7] = static_cast<std::uint8_t>(width >> 8);
            stream[at + 8] = static_cast<std::uint8_t>(width);
            return stream;
        }
        at += 2 + (std::size_t{stream[at + 2]} << 8 | stream[at + 3]);
    }
    throw std::runtime_error("the JPEG stream has no frame header");
}

}  // namespace bmpwrite
