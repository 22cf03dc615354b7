// BI_PNG and BI_JPEG pictures: a whole PNG or JPEG stream as the pixel data, decoded by libpng and
// libjpeg. Streams are made here by the same libraries; the JPEG reference is libjpeg's default decode.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/graphics/DecoderTestSupport.h"
#include "tools/bmpwrite/BmpWriter.h"
#include "tools/bmpwrite/EmbeddedStreams.h"

namespace {

using bmp::StoredFormat;
using bmpwrite::BI_JPEG;
using bmpwrite::BI_PNG;
using bmpwrite::embedded_picture;
using bmpwrite::JpegPicture;
using bmpwrite::PngPicture;
using decoder_test::Bad;
using decoder_test::Bytes;
using decoder_test::Good;
using decoder_test::decode;
using decoder_test::pixels_of;

Bytes embedded(std::uint32_t compression, int width, int height, Bytes stream) {
    return bmpwrite::write_bmp(bmpwrite::embedded_picture(compression, width, height, std::move(stream)));
}

PngPicture png(int width, int height, int colour_type, int bit_depth, std::vector<std::uint16_t> samples) {
    PngPicture p;
    p.width = width;
    p.height = height;
    p.colour_type = colour_type;
    p.bit_depth = bit_depth;
    p.samples = std::move(samples);
    return p;
}

// 5 x 3 RGB samples, all different.
std::vector<std::uint16_t> rgb_samples() {
    std::vector<std::uint16_t> samples;
    for (std::uint16_t i = 0; i < 45; ++i) samples.push_back(static_cast<std::uint16_t>(i * 37 % 256));
    return samples;
}

std::vector<std::uint32_t> words_of_rgb(const std::vector<std::uint16_t>& samples) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i + 2 < samples.size(); i += 3) {
        out.push_back(std::uint32_t{samples[i]} << 16 | std::uint32_t{samples[i + 1]} << 8 | samples[i + 2]);
    }
    return out;
}

std::vector<Good> png_cases() {
    std::vector<Good> cases;
    cases.push_back({"PNG RGB: fourth byte 0",
                     embedded_picture(BI_PNG, 5, 3, bmpwrite::png_stream(png(5, 3, 2, 8, rgb_samples()))), 5, 3,
                     StoredFormat::png, words_of_rgb(rgb_samples())});
    // The header's negative height changes nothing: the stream's top row comes first.
    cases.push_back({"PNG RGB, header height negative",
                     embedded_picture(BI_PNG, 5, -3, bmpwrite::png_stream(png(5, 3, 2, 8, rgb_samples()))), 5, 3,
                     StoredFormat::png, words_of_rgb(rgb_samples())});
    // Colour stays as stored, alpha is the fourth byte: a transparent pixel keeps its colour.
    cases.push_back({"PNG RGBA: alpha as the fourth byte",
                     embedded_picture(BI_PNG, 3, 1,
                              bmpwrite::png_stream(png(3, 1, 6, 8, {10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255}))),
                     3, 1, StoredFormat::png, {0x000A141E, 0x8028323C, 0xFF46505A}});
    PngPicture palette = png(4, 1, 3, 2, {0, 1, 2, 3});
    palette.palette = {0x112233, 0x445566, 0x778899, 0xAABBCC};
    palette.palette_alpha = {0, 77};  // entries 2 and 3 opaque
    cases.push_back({"PNG 2-bit palette with transparency",
                     embedded_picture(BI_PNG, 4, 1, bmpwrite::png_stream(palette)), 4, 1, StoredFormat::png,
                     {0x00112233, 0x4D445566, 0xFF778899, 0xFFAABBCC}});
    // 16-bit grey narrows by rounding v * 255 / 65535: 257 * k is exactly k; 32896 is 128.0, 32767 is 127.498.
    PngPicture grey = png(4, 3, 0, 16, {0, 257, 32896, 32767, 65535, 65534, 128, 129, 514, 771, 1028, 1285});
    grey.interlaced = true;
    cases.push_back({"PNG 16-bit grey, interlaced", embedded_picture(BI_PNG, 4, 3, bmpwrite::png_stream(grey)), 4, 3,
                     StoredFormat::png,
                     {0x000000, 0x010101, 0x808080, 0x7F7F7F, 0xFFFFFF, 0xFFFFFF, 0x000000, 0x010101, 0x020202,
                      0x030303, 0x040404, 0x050505}});
    return cases;
}

TEST(BmpEmbedded, PngDecodesExactly) {
    decoder_test::expect_decoded(png_cases());
}

JpegPicture jpeg(int width, int height, int components, bool progressive) {
    JpegPicture p;
    p.width = width;
    p.height = height;
    p.components = components;
    p.progressive = progressive;
    for (int i = 0; i < width * height * components; ++i) p.samples.push_back(static_cast<std::uint8_t>(i * 29 % 251));
    return p;
}

JpegPicture full_chroma(JpegPicture picture) {
    picture.subsampled = false;
    return picture;
}

JpegPicture scan_per_bit(JpegPicture picture) {
    picture.scan_per_bit = true;
    return picture;
}

// Whatever the stream's kind, the picture is libjpeg's default decode with the fourth byte 0.
TEST(BmpEmbedded, JpegDecodesAsLibjpegsDefaultDecode) {
    const struct {
        const char* name;
        JpegPicture picture;
    } cases[] = {{"baseline colour, odd size", jpeg(19, 13, 3, false)},
                 {"grey", jpeg(8, 5, 1, false)},
                 {"progressive colour", jpeg(33, 17, 3, true)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = bmpwrite::jpeg_stream(c.picture);
        const bmp::DecodeResult result = decode(embedded(BI_JPEG, c.picture.width, c.picture.height, stream));
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(result.image.format, StoredFormat::jpeg);
        EXPECT_EQ(pixels_of(result.image), bmpwrite::jpeg_default_decode(stream));
    }
}

Bytes cut(Bytes bytes, std::size_t drop) {
    bytes.resize(bytes.size() - drop);
    return bytes;
}

std::vector<Bad> bad_cases() {
    const Bytes png_3x2 = bmpwrite::png_stream(png(3, 2, 2, 8, std::vector<std::uint16_t>(18, 9)));
    const Bytes jpeg_8x8 = bmpwrite::jpeg_stream(jpeg(8, 8, 3, false));
    Bytes bad_crc = png_3x2;
    bad_crc[33 + 8 + 4] ^= 0x55;  // the first IDAT's first data byte (after IHDR's 25 bytes and the signature)
    // A PNG the size of its header that needs more memory to decode than the cap allows: 16-bit RGBA
    // rows of 4096 pixels are 32 KiB, the picture at 32 bits 16 KiB.
    const Bytes wide = bmpwrite::png_stream(png(4096, 1, 6, 16, std::vector<std::uint16_t>(4 * 4096, 1000)));
    Bytes no_size = embedded(BI_PNG, 3, 2, png_3x2);
    bmpwrite::put_le32(no_size, 34, 0);
    return {
        {"PNG image size 0", no_size, "image size is 0: the embedded PNG stream has no length"},
        {"PNG stream longer than the file", cut(embedded(BI_PNG, 3, 2, png_3x2), 1),
         "embedded PNG stream of " + std::to_string(png_3x2.size()) + " bytes at offset 54 runs past the end"},
        {"PNG of another size", embedded(BI_PNG, 3, 3, png_3x2), "embedded PNG is 3 x 2 pixels, the header says 3 x 3"},
        {"PNG stream cut short", [&] {
             Bytes file = embedded(BI_PNG, 3, 2, cut(png_3x2, 20));
             return file;
         }(),
         "ends before its picture does"},
        {"PNG with a damaged IDAT", embedded(BI_PNG, 3, 2, bad_crc), "embedded PNG: "},
        {"PNG needing more memory than the cap", embedded(BI_PNG, 4096, 1, wide),
         "embedded PNG needs more than 16384 bytes of memory", 16384},
        {"JPEG of another size", embedded(BI_JPEG, 8, 9, jpeg_8x8),
         "embedded JPEG is 8 x 8 pixels, the header says 8 x 9"},
        {"JPEG stream cut short", embedded(BI_JPEG, 8, 8, cut(jpeg_8x8, 40)), "ends before its picture does"},
        {"JPEG of 316 scans", embedded(BI_JPEG, 16, 16, bmpwrite::jpeg_stream(scan_per_bit(jpeg(16, 16, 1, true)))),
         "embedded JPEG has more than 256 scans"},
        // Its whole-picture coefficients take 6 bytes a pixel, the picture 4.
        {"progressive JPEG needing more memory than the cap",
         embedded(BI_JPEG, 256, 256, bmpwrite::jpeg_stream(full_chroma(jpeg(256, 256, 3, true)))),
         "embedded JPEG needs more than 262144 bytes of memory", 256 * 256 * 4},
    };
}

TEST(BmpEmbedded, RefusesBrokenStreamsWithTheReason) {
    decoder_test::expect_refused(bad_cases());
}

// A source that fails partway raises its own exception through libpng and libjpeg, as it does through
// the decoder's other readers; nothing is left allocated (the sanitizers would say so).
class FailingSource final : public bmp::Source {
public:
    FailingSource(const Bytes& bytes, std::uint64_t fail_from) : bytes_(bytes), fail_from_(fail_from) {}
    std::uint64_t size() const override { return bytes_.size(); }
    void read(std::uint64_t offset, std::span<std::uint8_t> out) override {
        if (offset + out.size() > fail_from_) throw std::runtime_error("the disk went away");
        bmp::MemorySource(bytes_).read(offset, out);
    }

private:
    const Bytes& bytes_;
    std::uint64_t fail_from_;
};

TEST(BmpEmbedded, SourceErrorsInsideTheLibrariesPassThrough) {
    const std::vector<std::uint16_t> grey_samples(64 * 64 * 3, 5);
    const Bytes files[] = {embedded(BI_PNG, 64, 64, bmpwrite::png_stream(png(64, 64, 2, 8, grey_samples))),
                           embedded(BI_JPEG, 64, 64, bmpwrite::jpeg_stream(jpeg(64, 64, 3, true)))};
    for (const Bytes& file : files) {
        FailingSource source(file, file.size() / 2);  // inside the stream
        EXPECT_THROW(bmp::decode(source), std::runtime_error);
    }
}

}  // namespace
