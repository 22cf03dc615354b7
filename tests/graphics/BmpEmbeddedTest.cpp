// BI_PNG and BI_JPEG pictures: a whole PNG or JPEG stream as the pixel data, decoded by libpng and
// libjpeg. Streams are made here by the same libraries; the JPEG reference is libjpeg's default decode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <span>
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

// c * a / 255 to nearest, as a colour byte premultiplied by its alpha must be.
std::uint32_t premultiplied(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    const auto times = [a](std::uint32_t c) { return static_cast<std::uint32_t>(std::lround(c * a / 255.0)); };
    return a << 24 | times(r) << 16 | times(g) << 8 | times(b);
}

// Every pass of an interlaced picture fills some pixels of a row: each must be premultiplied once.
// clang-format off
Good interlaced_rgba_case() {
    PngPicture picture = png(5, 5, 6, 8, {});
    std::vector<std::uint32_t> expected;
    for (std::uint16_t i = 0; i < 25; ++i) {
        const std::uint16_t r = 250, g = static_cast<std::uint16_t>(i * 10), b = 99;
        const auto a = static_cast<std::uint16_t>(i % 3 == 0 ? 128 : i % 3 == 1 ? 0 : 255);
        picture.samples.insert(picture.samples.end(), {r, g, b, a});
        expected.push_back(premultiplied(r, g, b, a));
    }
    picture.interlaced = true;
    return {"PNG RGBA, interlaced", embedded_picture(BI_PNG, 5, 5, bmpwrite::png_stream(picture)), 5, 5,
            StoredFormat::png, expected};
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
    // Transparency comes out premultiplied, as from a 64-bit picture: a transparent pixel is the zero
    // word whatever colour it kept, 40 * 128 / 255 rounds to 20.
    cases.push_back({"PNG RGBA: premultiplied, alpha as the fourth byte",
                     embedded_picture(BI_PNG, 3, 1,
                              bmpwrite::png_stream(png(3, 1, 6, 8, {10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255}))),
                     3, 1, StoredFormat::png, {0x00000000, 0x8014191E, 0xFF46505A}});
    PngPicture palette = png(4, 1, 3, 2, {0, 1, 2, 3});
    palette.palette = {0x112233, 0x445566, 0x778899, 0xAABBCC};
    palette.palette_alpha = {0, 77};  // entries 2 and 3 opaque
    cases.push_back({"PNG 2-bit palette with transparency",
                     embedded_picture(BI_PNG, 4, 1, bmpwrite::png_stream(palette)), 4, 1, StoredFormat::png,
                     {0x00000000, 0x4D151A1F, 0xFF778899, 0xFFAABBCC}});
    const Bytes grey_alpha = bmpwrite::png_stream(png(3, 1, 4, 8, {200, 0, 200, 128, 200, 255}));
    cases.push_back({"PNG grey + alpha", embedded_picture(BI_PNG, 3, 1, grey_alpha), 3, 1, StoredFormat::png,
                     {0x00000000, 0x80646464, 0xFFC8C8C8}});
    // 16 bits narrow first (32896 is 128), then premultiply: magenta at alpha 0 is the zero word.
    cases.push_back({"PNG 16-bit RGBA",
                     embedded_picture(BI_PNG, 3, 1,
                                      bmpwrite::png_stream(png(3, 1, 6, 16,
                                                               {65535, 0, 65535, 0, 65535, 32896, 0, 32896, 0, 0,
                                                                65535, 65535}))),
                     3, 1, StoredFormat::png, {0x00000000, 0x80804000, 0xFF0000FF}});
    // A tRNS colour makes exactly that colour transparent; black stays opaque black.
    PngPicture grey_key = png(3, 1, 0, 8, {0, 77, 255});
    grey_key.transparent = {77};
    cases.push_back({"PNG grey with a transparent grey", embedded_picture(BI_PNG, 3, 1, bmpwrite::png_stream(grey_key)),
                     3, 1, StoredFormat::png, {0xFF000000, 0x00000000, 0xFFFFFFFF}});
    PngPicture rgb_key = png(2, 1, 2, 16, {65535, 0, 65535, 257, 514, 771});
    rgb_key.transparent = {65535, 0, 65535};
    cases.push_back({"PNG 16-bit RGB with a transparent colour",
                     embedded_picture(BI_PNG, 2, 1, bmpwrite::png_stream(rgb_key)), 2, 1, StoredFormat::png,
                     {0x00000000, 0xFF010203}});
    cases.push_back(interlaced_rgba_case());
    // 16-bit grey narrows by rounding v * 255 / 65535: 257 * k is exactly k; 32896 is 128.0, 32767 is 127.498.
    PngPicture grey = png(4, 3, 0, 16, {0, 257, 32896, 32767, 65535, 65534, 128, 129, 514, 771, 1028, 1285});
    grey.interlaced = true;
    cases.push_back({"PNG 16-bit grey, interlaced", embedded_picture(BI_PNG, 4, 3, bmpwrite::png_stream(grey)), 4, 3,
                     StoredFormat::png,
                     {0x000000, 0x010101, 0x808080, 0x7F7F7F, 0xFFFFFF, 0xFFFFFF, 0x000000, 0x010101, 0x020202,
                      0x030303, 0x040404, 0x050505}});
    return cases;
}
// clang-format on

TEST(BmpEmbedded, PngDecodesExactly) { decoder_test::expect_decoded(png_cases()); }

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

JpegPicture scan_per_component(JpegPicture picture) {
    picture.scan_per_component = true;
    return picture;
}

// `stream` with `bytes` inserted before its end marker.
Bytes with_bytes_before_end(Bytes stream, const Bytes& bytes) {
    stream.insert(stream.end() - 2, bytes.begin(), bytes.end());
    return stream;
}

// Whatever the stream's kind, the picture is libjpeg's default decode with the fourth byte 0.
TEST(BmpEmbedded, JpegDecodesAsLibjpegsDefaultDecode) {
    const struct {
        const char* name;
        int width, height;
        Bytes stream;
    } cases[] = {
        {"baseline colour, odd size", 19, 13, bmpwrite::jpeg_stream(jpeg(19, 13, 3, false))},
        {"grey", 8, 5, bmpwrite::jpeg_stream(jpeg(8, 5, 1, false))},
        {"progressive colour", 33, 17, bmpwrite::jpeg_stream(jpeg(33, 17, 3, true))},
        {"sequential, a scan for each component", 33, 17,
         bmpwrite::jpeg_stream(scan_per_component(jpeg(33, 17, 3, false)))},
        // libjpeg warns of stray bytes before a marker, but every coefficient is as stored.
        {"progressive with stray bytes before its end marker", 33, 17,
         with_bytes_before_end(bmpwrite::jpeg_stream(jpeg(33, 17, 3, true)), {1, 2, 3})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes& stream = c.stream;
        const bmp::DecodeResult result = decode(embedded(BI_JPEG, c.width, c.height, stream));
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(result.image.format, StoredFormat::jpeg);
        EXPECT_EQ(pixels_of(result.image), bmpwrite::jpeg_default_decode(stream));
    }
}

Bytes cut(Bytes bytes, std::size_t drop) {
    bytes.resize(bytes.size() - drop);
    return bytes;
}

// clang-format off
std::vector<Bad> bad_cases() {
    const Bytes png_3x2 = bmpwrite::png_stream(png(3, 2, 2, 8, std::vector<std::uint16_t>(18, 9)));
    const Bytes jpeg_8x8 = bmpwrite::jpeg_stream(jpeg(8, 8, 3, false));
    Bytes bad_crc = png_3x2;
    bad_crc[33 + 8 + 4] ^= 0x55;  // the first IDAT's first data byte (after IHDR's 25 bytes and the signature)
    Bytes bad_last_crc = png_3x2;
    bad_last_crc[png_3x2.size() - 12 - 1] ^= 0x55;  // the last IDAT's CRC, before IEND's 12 bytes
    // PNGs whose rows libpng holds twice, at 16-bit RGBA: 32 KiB each beside a picture of 16 KiB, under a
    // cap of twice the picture (a fifth of it and a sixteenth of the cap: 5324 bytes); 32 MiB each beside
    // one of 16 MiB under the program's cap (a fifth of it and 48 MiB).
    const Bytes wide = bmpwrite::png_stream(png(4096, 1, 6, 16, std::vector<std::uint16_t>(4 * 4096, 1000)));
    const int widest = 4 << 20;
    const Bytes wider =
        bmpwrite::png_stream(png(widest, 1, 6, 16, std::vector<std::uint16_t>(std::size_t{4} * widest, 1000)));
    Bytes no_size = embedded(BI_PNG, 3, 2, png_3x2);
    bmpwrite::put_le32(no_size, 34, 0);
    return {
        {"PNG image size 0", no_size, "image size is 0: the embedded PNG stream has no length"},
        {"PNG stream longer than the file", cut(embedded(BI_PNG, 3, 2, png_3x2), 1),
         "embedded PNG stream of " + std::to_string(png_3x2.size()) + " bytes at offset 54 runs past the end"},
        {"PNG of another size", embedded(BI_PNG, 3, 3, png_3x2), "embedded PNG is 3 x 2 pixels, the header says 3 x 3"},
        {"PNG larger than the header says", embedded(BI_PNG, 2, 2, png_3x2),
         "embedded PNG is 3 x 2 pixels, the header says 2 x 2"},
        {"PNG stream cut short", [&] {
             Bytes file = embedded(BI_PNG, 3, 2, cut(png_3x2, 20));
             return file;
         }(),
         "ends before its picture does"},
        {"PNG with a damaged IDAT", embedded(BI_PNG, 3, 2, bad_crc), "embedded PNG: "},
        // Read once the rows are out, as the end of an ordinary stream is.
        {"PNG whose last IDAT has a damaged CRC", embedded(BI_PNG, 3, 2, bad_last_crc), "embedded PNG: IDAT: CRC error"},
        {"PNG needing more memory beside its picture than a fifth of it and a sixteenth of the cap",
         embedded(BI_PNG, 4096, 1, wide), "embedded PNG needs more than 5324 bytes of memory to decode beside the picture",
         2 * 16384},
        {"PNG needing more memory beside its picture than a fifth of it and 48 MiB", embedded(BI_PNG, widest, 1, wider),
         "embedded PNG needs more than 53687091 bytes of memory to decode beside the picture"},
        {"JPEG of another size", embedded(BI_JPEG, 8, 9, jpeg_8x8),
         "embedded JPEG is 8 x 8 pixels, the header says 8 x 9"},
        {"JPEG stream cut short", embedded(BI_JPEG, 8, 8, cut(jpeg_8x8, 40)), "ends before its picture does"},
        // Its whole-picture coefficients take 6 bytes a pixel, the picture 4.
        {"progressive JPEG needing more memory beside its picture than a fifth of it and a sixteenth of the cap",
         embedded(BI_JPEG, 256, 256, bmpwrite::jpeg_stream(full_chroma(jpeg(256, 256, 3, true)))),
         "embedded JPEG needs more than 85196 bytes of memory to decode beside the picture", 2 * 256 * 256 * 4},
    };
}
// clang-format on

TEST(BmpEmbedded, RefusesBrokenStreamsWithTheReason) { decoder_test::expect_refused(bad_cases()); }

// What the libraries need beside the picture does not shrink as the picture comes near the cap: a 1-bit
// PNG whose 32-bit form is the whole cap decodes with its two rows and the inflate state beside it, as a
// 23170 x 23170 one does under the program's 2 GiB.
TEST(BmpEmbedded, PngAsLargeAsTheCapDecodes) {
    const Bytes stream = bmpwrite::png_stream(png(512, 512, 0, 1, std::vector<std::uint16_t>(512 * 512, 1)));
    const bmp::DecodeResult result = decode(embedded(BI_PNG, 512, 512, stream), 512 * 512 * 4);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(pixels_of(result.image), std::vector<std::uint32_t>(512 * 512, 0xFFFFFF));
}

// Where coded data is missing or damaged libjpeg makes the blocks up (grey) and only warns: such a picture
// is refused with libjpeg's words, as a cut PNG or BMP is, and so is a stream of several scans that ends,
// end marker and all, before some coefficients ever come.
TEST(BmpEmbedded, JpegThatLibjpegMustMakeUpIsRefused) {
    const Bytes baseline = bmpwrite::jpeg_stream(jpeg(64, 48, 3, false));
    const Bytes progressive = bmpwrite::jpeg_stream(jpeg(64, 48, 3, true));
    const Bytes per_component = bmpwrite::jpeg_stream(scan_per_component(jpeg(64, 48, 3, false)));
    const std::vector<std::size_t> scans = bmpwrite::jpeg_scan_offsets(progressive);  // and the end marker
    ASSERT_GE(scans.size(), 4u);
    const std::size_t baseline_data = bmpwrite::jpeg_scan_offsets(baseline).front() + 14;  // past SOS's 3 components
    Bytes ones = baseline;  // no Huffman code is 16 one-bits or longer
    for (std::size_t i = 0; i < 4; ++i) ones[baseline_data + i] = i % 2 == 0 ? 0xFF : 0x00;
    const auto file = [](const Bytes& stream) { return embedded(BI_JPEG, 64, 48, stream); };
    decoder_test::expect_refused({
        {"baseline cut inside its scan, then its end marker",
         file(bmpwrite::jpeg_cut_with_end(baseline, (baseline_data + baseline.size()) / 2)),
         "embedded JPEG: Corrupt JPEG data: premature end of data segment"},
        {"progressive cut inside its third scan, then its end marker",
         file(bmpwrite::jpeg_cut_with_end(progressive, (scans[2] + scans[3]) / 2)),
         "embedded JPEG: Corrupt JPEG data: premature end of data segment"},
        {"progressive cut after its third scan, then its end marker",
         file(bmpwrite::jpeg_cut_with_end(progressive, scans[3])),
         "embedded JPEG stream ends before its scans hold all of its picture (coefficient 6 of component 0 never "
         "comes)"},
        {"a scan for each component, cut after the first, then its end marker",
         file(bmpwrite::jpeg_cut_with_end(per_component, bmpwrite::jpeg_scan_offsets(per_component)[1])),
         "embedded JPEG stream ends before its scans hold all of its picture (component 1 has no scan)"},
        {"baseline whose data starts with 32 one-bits", file(ones),
         "embedded JPEG: Corrupt JPEG data: bad Huffman code"},
    });

    // A baseline stream's data is read with its rows, after the picture is allocated; one far too short for
    // the picture it declares is refused before. Had the 64 MiB picture been allocated, its memory would be
    // kept for the next picture.
    sys::release_kept_pixels();
    const bmp::DecodeResult result = decode(embedded(
        BI_JPEG, 4096, 4096, bmpwrite::jpeg_declaring(bmpwrite::jpeg_stream(jpeg(8, 8, 1, false)), 4096, 4096)));
    EXPECT_NE(result.error.find("cannot hold the 262144 blocks of its 4096 x 4096 pixels, at 2 bits a block or more"),
              std::string::npos)
        << result.error;
    EXPECT_EQ(sys::kept_pixel_bytes(), 0u);
}

// Bytes in memory, and how many of them the decoder asked for.
class CountingSource final : public bmp::Source {
public:
    explicit CountingSource(const Bytes& bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    void read(std::uint64_t offset, std::span<std::uint8_t> out) override {
        read_ += out.size();
        bmp::MemorySource(bytes_).read(offset, out);
    }
    std::uint64_t bytes_read() const { return read_; }

private:
    const Bytes& bytes_;
    std::uint64_t read_ = 0;
};

// The cost of a file is bounded by its picture, however its stream is made: text chunks are passed
// over, not inflated or kept (with them the library would need more than its share of memory), and
// scans are counted as their headers arrive.
TEST(BmpEmbedded, CostIsBoundedByThePicture) {
    const std::vector<std::uint16_t> samples(64 * 64 * 3, 77);
    const Bytes png_64 = bmpwrite::png_stream(png(64, 64, 2, 8, samples));
    const std::vector<std::uint32_t> grey_77(64 * 64, 0x4D4D4D);
    // 16 chunks of 7 MiB of text each, 112 MiB in all, in a stream of about 120 KiB of which only the
    // chunks' headers are read.
    for (const char* type : {"zTXt", "iTXt"}) {
        SCOPED_TRACE(type);
        const Bytes file =
            embedded(BI_PNG, 64, 64, bmpwrite::png_with_text_chunks(png_64, type, std::size_t{7} << 20, 16));
        CountingSource source(file);
        const bmp::DecodeResult result = bmp::decode(source);
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(pixels_of(result.image), grey_77);
        // The BMP headers, the PNG's own chunks and the text chunks' headers: a few hundred bytes.
        EXPECT_LT(source.bytes_read(), 1024u) << "of " << file.size();
    }

    // A scan for each bit of each coefficient, 316 in all: the 64 blocks may be passed over 16 times and
    // 1024 blocks more, so the 33rd scan of 64 blocks is the first too many.
    const Bytes many_scans = bmpwrite::jpeg_stream(scan_per_bit(jpeg(64, 64, 1, true)));
    // The same scans' headers declaring 2048 x 2048: the first scan's data runs out after 4 of its 65536
    // blocks.
    const Bytes wide_scans =
        bmpwrite::jpeg_declaring(bmpwrite::jpeg_stream(scan_per_bit(jpeg(16, 16, 1, true))), 2048, 2048);
    // A stream of a few hundred bytes declaring the largest picture the cap allows: at a bit a block its
    // 8392609 blocks take a megabyte, and it is refused before anything is allocated for them.
    const Bytes huge = bmpwrite::jpeg_declaring(bmpwrite::jpeg_stream(jpeg(8, 8, 1, true)), 23170, 23170);
    decoder_test::expect_refused({
        {"316 scans over 64 blocks", embedded(BI_JPEG, 64, 64, many_scans),
         "embedded JPEG's first 33 scans pass over 2112 blocks, more than 2048 for its 64 blocks"},
        {"316 scans over 65536 blocks", embedded(BI_JPEG, 2048, 2048, wide_scans),
         "embedded JPEG: Corrupt JPEG data: premature end of data segment"},
        {"progressive JPEG of 23170 x 23170 pixels", embedded(BI_JPEG, 23170, 23170, huge),
         "embedded JPEG stream of 338 bytes cannot hold the 8392609 blocks of its 23170 x 23170 pixels, at 1 bit a "
         "block or more"},
    });
}

// Compressed data that runs on past the last row, in the picture's own IDAT chunk or in more of them, is
// left unread once the picture is whole, as the bytes past any other picture are: the picture decodes as
// it would without them, and only about a piece of the picture's size more is read (and inflated).
TEST(BmpEmbedded, PngDataPastThePictureIsLeftUnread) {
    std::vector<std::uint16_t> rgba;  // the last row half transparent: premultiplied like every other
    for (std::uint16_t i = 0; i < 16 * 16; ++i)
        rgba.insert(rgba.end(), {200, i, 50, static_cast<std::uint16_t>(i < 240 ? 255 : 128)});
    PngPicture interlaced = png(16, 16, 6, 8, rgba);
    interlaced.interlaced = true;
    const struct {
        const char* name;
        PngPicture picture;
        std::size_t idat_bytes;  // 0: all in one chunk
    } cases[] = {{"1 x 1 RGB, one IDAT", png(1, 1, 2, 8, {9, 8, 7}), 0},
                 {"1 x 1 RGB, IDATs of 1 KiB", png(1, 1, 2, 8, {9, 8, 7}), 1024},
                 {"16 x 16 RGBA, one IDAT", png(16, 16, 6, 8, rgba), 0},
                 {"16 x 16 RGBA interlaced, IDATs of 100 bytes", interlaced, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = bmpwrite::png_stream(c.picture);
        const int w = c.picture.width, h = c.picture.height;
        const bmp::DecodeResult plain = decode(embedded(BI_PNG, w, h, stream));
        ASSERT_TRUE(plain.ok()) << plain.error;
        // 64 KiB more compressed data: 66 MB once inflated.
        const Bytes file =
            embedded(BI_PNG, w, h, bmpwrite::png_with_data_past_picture(stream, std::size_t{64} << 10, c.idat_bytes));
        CountingSource source(file);
        const bmp::DecodeResult result = bmp::decode(source);
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(pixels_of(result.image), pixels_of(plain.image));
        EXPECT_LT(source.bytes_read(), stream.size() + 1024) << "of " << file.size();
    }
}

// C,M,Y,K samples of 16 x 8 pixels: two flat 8 x 8 blocks of ink, red and a light blue-green under
// some black, so that each comes out close to its colour whatever the compression loses.
JpegPicture inks(bool stored_inverted) {
    JpegPicture p;
    p.width = 16;
    p.height = 8;
    p.components = 4;
    p.subsampled = false;
    p.quality = 100;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            const std::uint8_t ink[4] = {0, 255, 255, 0};
            const std::uint8_t other[4] = {153, 0, 51, 51};
            for (int c = 0; c < 4; ++c) {
                const std::uint8_t v = x < 8 ? ink[c] : other[c];
                p.samples.push_back(static_cast<std::uint8_t>(stored_inverted ? 255 - v : v));
            }
        }
    }
    return p;
}

// White less each ink, then less black: (255 - ink) * (255 - black) / 255 to nearest.
std::uint32_t rgb_of_inks(std::uint32_t c, std::uint32_t m, std::uint32_t y, std::uint32_t k) {
    const auto left = [k](std::uint32_t ink) {
        return static_cast<std::uint32_t>(std::lround((255.0 - ink) * (255.0 - k) / 255.0));
    };
    return left(c) << 16 | left(m) << 8 | left(y);
}

TEST(BmpEmbedded, FourInkJpegIsConvertedToRgb) {
    const auto picture = [](bool inverted, bool ycck, bool marker) {
        JpegPicture p = inks(inverted);
        p.ycck = ycck;
        p.adobe_marker = marker;
        return p;
    };
    // Adobe's marker says the stored values are 255 - ink; without it they are the inks.
    const struct {
        const char* name;
        JpegPicture picture;
        bool inverted;
    } cases[] = {{"CMYK", picture(false, false, false), false},
                 {"CMYK with Adobe's marker", picture(true, false, true), true},
                 {"YCCK with Adobe's marker", picture(true, true, true), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = bmpwrite::jpeg_stream(c.picture);
        const bmp::DecodeResult result = decode(embedded(BI_JPEG, 16, 8, stream));
        ASSERT_TRUE(result.ok()) << result.error;
        std::vector<std::uint32_t> expected;
        for (std::uint32_t stored : bmpwrite::jpeg_decode_inks(stream)) {
            if (c.inverted) stored = ~stored;
            expected.push_back(rgb_of_inks(stored >> 24, stored >> 16 & 0xFF, stored >> 8 & 0xFF, stored & 0xFF));
        }
        EXPECT_EQ(pixels_of(result.image), expected);
        // And near the colours the inks make: red, and 0.4, 1, 0.8 of 0.8 white.
        const auto near = [](std::uint32_t got, std::uint32_t want) {
            for (int shift = 0; shift < 24; shift += 8) {
                if (std::abs(static_cast<int>(got >> shift & 0xFF) - static_cast<int>(want >> shift & 0xFF)) > 3) {
                    return false;
                }
            }
            return true;
        };
        EXPECT_PRED2(near, result.image.pixels[0], 0xFF0000u);
        EXPECT_PRED2(near, result.image.pixels[15], 0x52CCA3u);
    }
}

// The pixels of `window` in a whole picture `width` pixels wide, rows from the top.
std::vector<std::uint32_t> crop(const std::vector<std::uint32_t>& whole, int width, const graphics::PartOf& window) {
    std::vector<std::uint32_t> part;
    for (std::int64_t y = window.y; y < window.y + window.height; ++y) {
        const auto row = whole.begin() + static_cast<std::ptrdiff_t>(y * width);
        part.insert(part.end(), row + static_cast<std::ptrdiff_t>(window.x),
                    row + static_cast<std::ptrdiff_t>(window.x + window.width));
    }
    return part;
}

bmp::DecodeResult decode_window(const Bytes& file, const graphics::PartOf& window) {
    bmp::MemorySource source(file);
    const bmp::StoredPicture picture(source);
    if (!picture.ok()) return {bmp::Image{}, picture.error()};
    return picture.decode(window);
}

// A window of an embedded picture is that crop of the whole one, whether rows come once or are
// revisited (interlaced), premultiplied or converted from inks; and the stream is still read and checked
// to its end: a stream cut short is refused whatever the window.
TEST(BmpEmbedded, AWindowIsThatCropOfTheWholePicture) {
    std::vector<std::uint16_t> rgba;
    for (std::uint16_t i = 0; i < 16 * 16; ++i) {
        rgba.insert(rgba.end(),
                    {200, i, static_cast<std::uint16_t>(i * 7 % 256), static_cast<std::uint16_t>(i % 3 * 100)});
    }
    PngPicture interlaced = png(16, 16, 6, 8, rgba);
    interlaced.interlaced = true;
    const Bytes interlaced_stream = bmpwrite::png_stream(interlaced);
    JpegPicture cmyk = inks(true);
    cmyk.adobe_marker = true;
    const struct {
        const char* name;
        std::uint32_t compression;
        int width, height;
        Bytes stream;
        std::size_t picture_bytes = 0;  // where the stream's picture ends, when data runs on past it
    } cases[] = {
        {"PNG RGBA", BI_PNG, 16, 16, bmpwrite::png_stream(png(16, 16, 6, 8, rgba))},
        {"PNG RGBA, interlaced", BI_PNG, 16, 16, interlaced_stream},
        {"PNG with data past its picture", BI_PNG, 16, 16,
         bmpwrite::png_with_data_past_picture(interlaced_stream, std::size_t{64} << 10, 100), interlaced_stream.size()},
        {"JPEG baseline", BI_JPEG, 19, 13, bmpwrite::jpeg_stream(jpeg(19, 13, 3, false))},
        {"JPEG progressive", BI_JPEG, 33, 17, bmpwrite::jpeg_stream(jpeg(33, 17, 3, true))},
        {"JPEG of four inks", BI_JPEG, 16, 8, bmpwrite::jpeg_stream(cmyk)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = embedded(c.compression, c.width, c.height, c.stream);
        const bmp::DecodeResult whole = decode(file);
        ASSERT_TRUE(whole.ok()) << whole.error;
        const std::int64_t w = c.width, h = c.height;
        const graphics::PartOf windows[] = {
            {0, 0, 5, 4, w, h},         {w - 5, 0, 5, 4, w, h}, {0, h - 4, 5, 4, w, h}, {w - 5, h - 4, 5, 4, w, h},
            {3, 2, w - 6, h - 5, w, h}, {0, 3, w, 2, w, h},     {0, h - 1, w, 1, w, h}};
        for (const graphics::PartOf& window : windows) {
            const bmp::DecodeResult part = decode_window(file, window);
            ASSERT_TRUE(part.ok()) << part.error;
            EXPECT_EQ(pixels_of(part.image), crop(pixels_of(whole.image), c.width, window))
                << "window at " << window.x << "," << window.y << ", " << window.width << " x " << window.height;
        }
        const bmp::DecodeResult nothing = decode_window(file, {0, 0, 0, 0, w, h});
        EXPECT_TRUE(nothing.ok()) << nothing.error;
        const std::size_t picture_bytes = c.picture_bytes > 0 ? c.picture_bytes : c.stream.size();
        const Bytes short_stream(c.stream.begin(), c.stream.begin() + static_cast<std::ptrdiff_t>(picture_bytes / 2));
        EXPECT_FALSE(decode_window(embedded(c.compression, c.width, c.height, short_stream), {0, 0, 5, 4, w, h}).ok());
    }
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
