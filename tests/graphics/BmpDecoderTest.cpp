#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/bmp/BmpDecoder.h"
#include "platform/graphics/bmp/RowConverters.h"
#include "platform/simd/SimdLevel.h"
#include "tests/graphics/DecoderTestSupport.h"
#include "tools/bmpwrite/BmpWriter.h"
#include "tools/bmpwrite/LittleEndian.h"
#include "tools/bmpwrite/Rows.h"

namespace {

using bmp::StoredFormat;
using bmpwrite::BI_BITFIELDS;
using bmpwrite::BI_JPEG;
using bmpwrite::BI_PNG;
using bmpwrite::BI_RGB;
using bmpwrite::BI_RLE4;
using bmpwrite::BI_RLE8;
using bmpwrite::BmpFields;
using decoder_test::Bad;
using decoder_test::Bytes;
using decoder_test::Good;
using decoder_test::decode;
using decoder_test::le16s;
using decoder_test::le32s;
using decoder_test::make_fields;
using decoder_test::pixels_of;

// Two rows of three 24-bit pixels, top row first; decoded they read 0x030201 ... 0x121110.
const std::vector<Bytes> kRows24 = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}};
const std::vector<std::uint32_t> kPixels24 = {0x030201, 0x060504, 0x090807, 0x0C0B0A, 0x0F0E0D, 0x121110};

constexpr std::uint32_t kP0 = 0x102030, kP1 = 0x405060, kP2 = 0x708090, kP3 = 0xA0B0C0;

// clang-format off
std::vector<Good> good_cases() {
    std::vector<Good> cases;
    for (const std::uint32_t header : {12u, 40u, 52u, 56u, 108u, 124u}) {
        cases.push_back({"24-bit, bottom-up, header " + std::to_string(header), make_fields([&](BmpFields& s) {
                             s.header_size = header;
                             s.width = 3;
                             s.height = 2;
                             s.pixel_data = bmpwrite::pack_rows(kRows24);
                         }),
                         3, 2, StoredFormat::bits24, kPixels24});
    }
    cases.push_back({"24-bit, top-down", make_fields([](BmpFields& s) {
                         s.width = 3;
                         s.height = -2;
                         s.pixel_data = bmpwrite::pack_rows(kRows24, true);
                     }),
                     3, 2, StoredFormat::bits24, kPixels24});
    cases.push_back({"24-bit, last row's padding missing", make_fields([](BmpFields& s) {
                         s.pixel_data = {1, 2, 3};
                     }),
                     1, 1, StoredFormat::bits24, {0x030201}});
    cases.push_back({"32-bit BI_RGB keeps the fourth byte", make_fields([](BmpFields& s) {
                         s.width = 3;
                         s.bit_count = 32;
                         s.pixel_data = le32s({0x80030201, 0xFF000000, 0x00FFFFFF});
                     }),
                     3, 1, StoredFormat::bits32, {0x80030201, 0xFF000000, 0x00FFFFFF}});
    cases.push_back({"32-bit standard bit fields keep the fourth byte", make_fields([](BmpFields& s) {
                         s.width = 2;
                         s.height = -1;
                         s.bit_count = 32;
                         s.compression = BI_BITFIELDS;
                         s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
                         s.pixel_data = le32s({0x80030201, 0x7F000000});
                     }),
                     2, 1, StoredFormat::bits32, {0x80030201, 0x7F000000}});
    cases.push_back({"32-bit R,G,B,A byte order takes alpha from its mask", make_fields([](BmpFields& s) {
                         s.header_size = 56;
                         s.width = 1;
                         s.bit_count = 32;
                         s.compression = BI_BITFIELDS;
                         s.masks = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
                         s.pixel_data = le32s({0x40302010});
                     }),
                     1, 1, StoredFormat::bits32, {0x40102030}});
    // 10-bit channels narrow by rounding: 1023 -> 255, 512 -> 128, 1 -> 0; 2-bit alpha 3 -> 255, 1 -> 85.
    cases.push_back({"32-bit 10-10-10-2 with alpha mask (V5)", make_fields([](BmpFields& s) {
                         s.header_size = 124;
                         s.width = 2;
                         s.bit_count = 32;
                         s.compression = BI_BITFIELDS;
                         s.masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
                         s.pixel_data = le32s({0xFFF80001, 0x400003FF});
                     }),
                     2, 1, StoredFormat::bits32, {0xFFFF8000, 0x550000FF}});
    cases.push_back({"32-bit 10-10-10 without alpha mask: fourth byte 0", make_fields([](BmpFields& s) {
                         s.width = 2;
                         s.bit_count = 32;
                         s.compression = BI_BITFIELDS;
                         s.masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0};
                         s.pixel_data = le32s({0xFFF80001, 0x400003FF});
                     }),
                     2, 1, StoredFormat::bits32, {0x00FF8000, 0x000000FF}});
    // Wider than 16 bits: red 0x400000 of 0xFFFFFF -> 63.75 -> 64, 0xC00000 -> 191.25 -> 191.
    cases.push_back({"32-bit bit fields with a 24-bit channel", make_fields([](BmpFields& s) {
                         s.width = 3;
                         s.bit_count = 32;
                         s.compression = BI_BITFIELDS;
                         s.masks = {0xFFFFFF00, 0x000000F0, 0x0000000F, 0};
                         s.pixel_data = le32s({0xFFFFFFFF, 0x400000A5, 0xC0000000});
                     }),
                     3, 1, StoredFormat::bits32, {0x00FFFFFF, 0x0040AA55, 0x00BF0000}});
    // 5-bit channels widen by rounding: 31 -> 255, 1 -> 8; the unused top bit is ignored.
    cases.push_back({"16-bit BI_RGB is 5-5-5", make_fields([](BmpFields& s) {
                         s.width = 3;
                         s.bit_count = 16;
                         s.pixel_data = bmpwrite::pack_rows({le16s({0x7FFF, 0x8421, 0x7C00})});
                     }),
                     3, 1, StoredFormat::bits15, {0xFFFFFF, 0x080808, 0xFF0000}});
    cases.push_back({"16-bit bit fields 5-5-5 (V4) report 15 bits", make_fields([](BmpFields& s) {
                         s.header_size = 108;
                         s.bit_count = 16;
                         s.compression = BI_BITFIELDS;
                         s.masks = {0x7C00, 0x03E0, 0x001F, 0};
                         s.pixel_data = bmpwrite::pack_rows({le16s({0x03E0})});
                     }),
                     1, 1, StoredFormat::bits15, {0x00FF00}});
    // Green has 6 bits: 1 -> 4; blue 16 of 31 -> 132.
    cases.push_back({"16-bit bit fields 5-6-5", make_fields([](BmpFields& s) {
                         s.width = 3;
                         s.bit_count = 16;
                         s.compression = BI_BITFIELDS;
                         s.masks = {0xF800, 0x07E0, 0x001F, 0};
                         s.pixel_data = bmpwrite::pack_rows({le16s({0xF800, 0x0020, 0x0010})});
                     }),
                     3, 1, StoredFormat::bits16, {0xFF0000, 0x000400, 0x000084}});
    cases.push_back({"16-bit 4-4-4-4 with alpha mask: fourth byte 0", make_fields([](BmpFields& s) {
                         s.header_size = 56;
                         s.bit_count = 16;
                         s.compression = BI_BITFIELDS;
                         s.masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
                         s.pixel_data = bmpwrite::pack_rows({le16s({0xF8F1})});
                     }),
                     1, 1, StoredFormat::bits16, {0x88FF11}});
    cases.push_back({"1-bit, rows of 9 pixels", make_fields([](BmpFields& s) {
                         s.width = 9;
                         s.height = 2;
                         s.bit_count = 1;
                         s.palette = {kP0, kP1};
                         s.pixel_data = bmpwrite::pack_rows({{0xAA, 0x80}, {0x01, 0x00}});
                     }),
                     9, 2, StoredFormat::bits1,
                     {kP1, kP0, kP1, kP0, kP1, kP0, kP1, kP0, kP1, kP0, kP0, kP0, kP0, kP0, kP0, kP0, kP1, kP0}});
    cases.push_back({"1-bit, longer palette: first two entries used", make_fields([](BmpFields& s) {
                         s.width = 2;
                         s.bit_count = 1;
                         s.colors_used = 4;
                         s.palette = {kP2, kP3, kP0, kP1};
                         s.pixel_data = bmpwrite::pack_rows({{0x80}});
                     }),
                     2, 1, StoredFormat::bits1, {kP3, kP2}});
    cases.push_back({"4-bit, short palette, index beyond it reads black", make_fields([](BmpFields& s) {
                         s.width = 3;
                         s.bit_count = 4;
                         s.colors_used = 3;
                         s.palette = {kP0, kP1, kP2};
                         s.pixel_data = bmpwrite::pack_rows({{0x21, 0x50}});
                     }),
                     3, 1, StoredFormat::bits4, {kP2, kP1, 0}});
    cases.push_back({"8-bit, gap between palette and pixels", make_fields([](BmpFields& s) {
                         s.width = 3;
                         s.bit_count = 8;
                         s.colors_used = 2;
                         s.palette = {kP0, kP1};
                         s.gap_after_palette = 6;
                         s.pixel_data = bmpwrite::pack_rows({{1, 0, 200}});
                     }),
                     3, 1, StoredFormat::bits8, {kP1, kP0, 0}});
    cases.push_back({"8-bit OS/2 core header, palette cut short by the pixel offset", make_fields([](BmpFields& s) {
                         s.header_size = 12;
                         s.width = 3;
                         s.height = 2;
                         s.bit_count = 8;
                         s.palette = {kP0, kP1, kP2};
                         s.pixel_data = bmpwrite::pack_rows({{0, 2, 3}, {1, 1, 1}});
                     }),
                     3, 2, StoredFormat::bits8, {kP0, kP2, 0, kP1, kP1, kP1}});
    // An offset inside the headers cannot be right: the pixels are read from right after the palette.
    cases.push_back({"8-bit, pixel offset pointing into the info header", make_fields([](BmpFields& s) {
                         s.width = 4;
                         s.bit_count = 8;
                         s.colors_used = 4;
                         s.palette = {0x000102, kP1, kP2, kP3};
                         s.pixel_data = {3, 3, 2, 1};
                     }),
                     4, 1, StoredFormat::bits8, {kP3, kP3, kP2, kP1}, 14 + 40 - 2});
    cases.push_back({"24-bit, pixel offset 0", make_fields([](BmpFields& s) {
                         s.width = 2;
                         s.pixel_data = bmpwrite::pack_direct(2, 1, {0x123456, 0xABCDEF}, 3);
                     }),
                     2, 1, StoredFormat::bits24, {0x123456, 0xABCDEF}, 0});
    // Inside a palette whose length the header gives, with room for the pixels after all of it.
    cases.push_back({"4-bit, pixel offset inside the declared palette", make_fields([](BmpFields& s) {
                         s.width = 2;
                         s.bit_count = 4;
                         s.colors_used = 3;
                         s.palette = {kP0, kP1, kP2};
                         s.pixel_data = bmpwrite::pack_rows({{0x21}});
                     }),
                     2, 1, StoredFormat::bits4, {kP2, kP1}, 14 + 40 + 4});
    // Stored row 0 is the bottom row: a run, then an absolute run with its pad byte, a delta up one
    // row, a single pixel and the end of the bitmap. Skipped pixels are the zero word.
    cases.push_back({"RLE8 with run, absolute, delta, end of line, end of bitmap", make_fields([](BmpFields& s) {
                         s.width = 4;
                         s.height = 3;
                         s.bit_count = 8;
                         s.compression = BI_RLE8;
                         s.palette = {kP0, kP1, kP2, kP3};
                         s.pixel_data = {3, 1, 0, 0, 0, 3, 2, 0, 3, 0, 0, 2, 0, 1, 1, 2, 0, 1};
                     }),
                     4, 3, StoredFormat::bits8, {0, 0, 0, kP2, kP2, kP0, kP3, 0, kP1, kP1, kP1, 0}});
    // The second row starts with a delta, holds five absolute indices (three bytes and a pad) and
    // ends with an end of line but no end of bitmap.
    cases.push_back({"RLE4 with run, delta, odd absolute run, no end-of-bitmap code", make_fields([](BmpFields& s) {
                         s.width = 6;
                         s.height = 2;
                         s.bit_count = 4;
                         s.compression = BI_RLE4;
                         s.palette = {kP0, kP1, kP2, kP3};
                         s.pixel_data = {6, 0x12, 0, 0, 0, 2, 1, 0, 0, 5, 0x31, 0x20, 0x30, 0, 0, 0};
                     }),
                     6, 2, StoredFormat::bits4, {0, kP3, kP1, kP2, kP0, kP3, kP1, kP2, kP1, kP2, kP1, kP2}});
    cases.push_back({"RLE8 stream stopping between codes ends the picture", make_fields([](BmpFields& s) {
                         s.width = 2;
                         s.height = 2;
                         s.bit_count = 8;
                         s.compression = BI_RLE8;
                         s.palette = {kP0, kP1};
                         s.pixel_data = {2, 1};
                     }),
                     2, 2, StoredFormat::bits8, {0, 0, kP1, kP1}});
    // A delta may land just past the last column (an end of line follows) or just past the last stored
    // row, which ends the picture.
    cases.push_back({"RLE8 delta onto the right edge and past the last row", make_fields([](BmpFields& s) {
                         s.width = 2;
                         s.height = 2;
                         s.bit_count = 8;
                         s.compression = BI_RLE8;
                         s.palette = {kP0, kP1};
                         s.pixel_data = {1, 1, 0, 2, 1, 0, 0, 0, 1, 0, 0, 2, 0, 1, 0, 1};
                     }),
                     2, 2, StoredFormat::bits8, {kP0, 0, kP1, 0}});
    // Runs may pass the row's end: common writers code a row's padding as pixels (a 1 x 1 picture as a
    // run of four). What falls inside the row is kept, the rest dropped, and the next code read as usual.
    cases.push_back({"RLE8 run over the row's padding", make_fields([](BmpFields& s) {
                         s.bit_count = 8;
                         s.compression = BI_RLE8;
                         s.palette = {kP0, kP1};
                         s.pixel_data = {4, 1, 0, 0, 0, 1};
                     }),
                     1, 1, StoredFormat::bits8, {kP1}});
    // Bottom row: a run across the end, a run wholly past it, end of line. Top row: an absolute run of
    // five across the end with its pad byte, end of bitmap.
    cases.push_back({"RLE8 runs and an absolute run past the row's end", make_fields([](BmpFields& s) {
                         s.width = 3;
                         s.height = 2;
                         s.bit_count = 8;
                         s.compression = BI_RLE8;
                         s.palette = {kP0, kP1, kP2, kP3};
                         s.pixel_data = {2, 1, 2, 2, 1, 3, 0, 0, 0, 5, 0, 1, 2, 3, 0, 0, 0, 1};
                     }),
                     3, 2, StoredFormat::bits8, {kP0, kP1, kP2, kP1, kP1, kP2}});
    cases.push_back({"RLE4 run past the row's end keeps its alternation", make_fields([](BmpFields& s) {
                         s.width = 3;
                         s.bit_count = 4;
                         s.compression = BI_RLE4;
                         s.palette = {kP0, kP1, kP2, kP3};
                         s.pixel_data = {5, 0x12, 0, 1};
                     }),
                     3, 1, StoredFormat::bits4, {kP1, kP2, kP1}});
    // A delta past the right edge drops what the row still gets; past the top row it ends the picture.
    cases.push_back({"RLE8 delta past the right edge", make_fields([](BmpFields& s) {
                         s.width = 2;
                         s.height = 2;
                         s.bit_count = 8;
                         s.compression = BI_RLE8;
                         s.palette = {kP0, kP1};
                         s.pixel_data = {0, 2, 3, 0, 1, 1, 0, 0, 1, 1, 0, 1};
                     }),
                     2, 2, StoredFormat::bits8, {kP1, 0, 0, 0}});
    cases.push_back({"RLE8 delta past the top row", make_fields([](BmpFields& s) {
                         s.width = 2;
                         s.height = 2;
                         s.bit_count = 8;
                         s.compression = BI_RLE8;
                         s.palette = {kP0, kP1};
                         s.pixel_data = {1, 1, 0, 2, 0, 3, 1, 1, 0, 1};
                     }),
                     2, 2, StoredFormat::bits8, {0, 0, kP1, 0}});
    // Absolute runs of an even number of bytes, the common case, carry no pad byte: 4 indices in RLE8,
    // 3 in RLE4 (two bytes, the last half unused).
    cases.push_back({"RLE8 absolute run of 4 without a pad byte", make_fields([](BmpFields& s) {
                         s.width = 6;
                         s.bit_count = 8;
                         s.compression = BI_RLE8;
                         s.palette = {kP0, kP1};
                         s.pixel_data = {0, 4, 1, 0, 1, 0, 2, 1};
                     }),
                     6, 1, StoredFormat::bits8, {kP1, kP0, kP1, kP0, kP1, kP1}});
    cases.push_back({"RLE4 absolute run of 3 without a pad byte", make_fields([](BmpFields& s) {
                         s.width = 5;
                         s.bit_count = 4;
                         s.compression = BI_RLE4;
                         s.palette = {kP0, kP1, kP2, kP3};
                         s.pixel_data = {0, 3, 0x12, 0x30, 2, 0x01};
                     }),
                     5, 1, StoredFormat::bits4, {kP1, kP2, kP3, kP0, kP1}});
    // A few bytes may declare a picture far larger than the file (16 MiB here, up to 2 GiB may be): the
    // stream is read only as far as the file goes, and the pixels it skips are the zero word.
    constexpr std::int32_t kHugeWidth = (1 << 20) + 6;
    cases.push_back({"RLE8 picture of 16 MiB from a stream of four bytes", make_fields([](BmpFields& s) {
                         s.width = kHugeWidth;
                         s.height = 4;
                         s.bit_count = 8;
                         s.compression = BI_RLE8;
                         s.palette = {kP0, kP1};
                         s.pixel_data = {2, 1, 0, 1};  // two pixels of colour 1, then end of bitmap
                     }),
                     kHugeWidth, 4, StoredFormat::bits8, [] {
                         std::vector<std::uint32_t> pixels(std::size_t{kHugeWidth} * 4);
                         pixels[std::size_t{kHugeWidth} * 3] = pixels[std::size_t{kHugeWidth} * 3 + 1] = kP1;
                         return pixels;
                     }()});
    cases.push_back({"0 pixels wide loads empty", make_fields([](BmpFields& s) {
                         s.width = 0;
                         s.height = 3;
                     }),
                     0, 0, StoredFormat::bits24, {}});
    cases.push_back({"0 pixels high loads empty", make_fields([](BmpFields& s) {
                         s.width = 5;
                         s.height = 0;
                         s.bit_count = 32;
                     }),
                     0, 0, StoredFormat::bits32, {}});
    return cases;
}
// clang-format on

TEST(BmpDecoder, ReadsEveryVariant) { decoder_test::expect_decoded(good_cases()); }

// A code stream of `width` x `height` pixels with the palette kP0..kP3.
BmpFields rle_picture(std::uint32_t compression, std::int32_t width, std::int32_t height, Bytes stream) {
    return make_fields([&](BmpFields& s) {
        s.width = width;
        s.height = height;
        s.bit_count = compression == BI_RLE4 ? 4 : 8;
        s.compression = compression;
        s.palette = {kP0, kP1, kP2, kP3};
        s.pixel_data = std::move(stream);
    });
}

// A delta (0, 2, dx, dy) moves dx pixels right and dy stored rows up (down the picture the file stores
// bottom row first), and what follows is laid from there, then from the start of the next row after an
// end of line. The pixels and rows it passes over are the zero word. Steps odd and even, up to 255.
// clang-format off
std::vector<Good> rle_delta_cases() {
    std::vector<Good> cases;
    const auto rle8 = [](std::int32_t w, std::int32_t h, Bytes stream) {
        return rle_picture(BI_RLE8, w, h, std::move(stream));
    };
    const auto rle4 = [](std::int32_t w, std::int32_t h, Bytes stream) {
        return rle_picture(BI_RLE4, w, h, std::move(stream));
    };
    // Bottom row: a pixel, 5 right, a run of two; top row: a pixel.
    cases.push_back({"RLE8 delta right, a run after it and one in the next row",
                     rle8(8, 2, {1, 1, 0, 2, 5, 0, 2, 2, 0, 0, 1, 3, 0, 1}), 8, 2, StoredFormat::bits8,
                     {kP3, 0,   0, 0, 0, 0, 0,   0,
                      kP1, 0,   0, 0, 0, 0, kP2, kP2}});
    // Two pixels, 3 right and 2 rows up, a run that passes the row's end, a pixel in the row above.
    cases.push_back({"RLE8 delta right and two rows up",
                     rle8(8, 4, {2, 1, 0, 2, 3, 2, 1, 2, 3, 3, 0, 0, 1, 1, 0, 1}), 8, 4, StoredFormat::bits8,
                     {kP1, 0,   0, 0, 0, 0,   0,   0,
                      0,   0,   0, 0, 0, kP2, kP3, kP3,
                      0,   0,   0, 0, 0, 0,   0,   0,
                      kP1, kP1, 0, 0, 0, 0,   0,   0}});
    // A delta first in the picture, an absolute run of three after it; in the next row 7 right and a
    // pixel.
    cases.push_back({"RLE8 deltas first in their rows, absolute run after",
                     rle8(8, 3, {0, 2, 1, 1, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 7, 0, 1, 1, 0, 1}), 8, 3,
                     StoredFormat::bits8,
                     {0, 0,   0,   0,   0, 0, 0, kP1,
                      0, kP1, kP2, kP3, 0, 0, 0, 0,
                      0, 0,   0,   0,   0, 0, 0, 0}});
    cases.push_back({"RLE8 delta of 255 right", rle8(260, 2, {1, 1, 0, 2, 255, 0, 1, 2, 0, 0, 1, 3, 0, 1}), 260, 2,
                     StoredFormat::bits8, [] {
                         std::vector<std::uint32_t> pixels(520);
                         pixels[0] = kP3;
                         pixels[260] = kP1;
                         pixels[260 + 256] = kP2;
                         return pixels;
                     }()});
    // Two pixels, 3 right, a run of three alternating; a pixel in the row above.
    cases.push_back({"RLE4 delta right, a run after it and one in the next row",
                     rle4(8, 2, {2, 0x12, 0, 2, 3, 0, 3, 0x30, 0, 0, 1, 0x20, 0, 1}), 8, 2, StoredFormat::bits4,
                     {kP2, 0,   0, 0, 0, 0,   0,   0,
                      kP1, kP2, 0, 0, 0, kP3, kP0, kP3}});
    // A pixel, 2 right and a row up, an absolute run of three; in the next row 6 right and a run of two.
    cases.push_back({"RLE4 delta right and a row up, absolute run after",
                     rle4(8, 3, {1, 0x10, 0, 2, 2, 1, 0, 3, 0x12, 0x30, 0, 0, 0, 2, 6, 0, 2, 0x13, 0, 1}), 8, 3,
                     StoredFormat::bits4,
                     {0,   0, 0, 0,   0,   0,   kP1, kP3,
                      0,   0, 0, kP1, kP2, kP3, 0,   0,
                      kP1, 0, 0, 0,   0,   0,   0,   0}});
    // Odd steps twice in a row, and a delta of 0 right and three rows up.
    cases.push_back({"RLE4 deltas one after another",
                     rle4(8, 4, {0, 2, 1, 0, 0, 2, 3, 0, 1, 0x30, 0, 2, 0, 3, 2, 0x21, 0, 1}), 8, 4,
                     StoredFormat::bits4,
                     {0, 0, 0, 0, 0,   kP2, kP1, 0,
                      0, 0, 0, 0, 0,   0,   0,   0,
                      0, 0, 0, 0, 0,   0,   0,   0,
                      0, 0, 0, 0, kP3, 0,   0,   0}});
    return cases;
}
// clang-format on

TEST(BmpDecoder, RleDeltasMoveByTheirWholeSteps) { decoder_test::expect_decoded(rle_delta_cases()); }

// Pictures bigger than the read buffer: many rows per chunk, and rows wider than a chunk read in
// pieces (packed 1-bit pixels included), both orientations. The pictures of several MiB are read in
// bands of rows on several threads.
TEST(BmpDecoder, ReadsLargePicturesChunkByChunk) {
    struct Case {
        std::uint16_t bits;
        std::int32_t width;
        std::int32_t height;  // negative: top-down
    };
    // 1031 x 1100 at 24 bits is large enough for the pixel buffer to take huge pages, and its odd width
    // starts every row at another alignment.
    const Case cases[] = {{24, 1000, 300}, {24, 100001, -3}, {24, 1031, 1100},  {8, 300001, 2},   {1, 2500003, 2},
                          {32, 70001, 3},  {32, 1031, 1100}, {32, 1031, -1100}, {8, 1031, -1700}, {24, 400001, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.width) + " x " + std::to_string(c.height));
        const std::size_t width = static_cast<std::size_t>(c.width);
        const std::size_t height = static_cast<std::size_t>(std::abs(c.height));
        const std::size_t row_bytes = (width * c.bits + 7) / 8;
        std::vector<Bytes> rows(height, Bytes(row_bytes));
        for (std::size_t y = 0; y < height; ++y) {
            for (std::size_t i = 0; i < row_bytes; ++i)
                rows[y][i] = static_cast<std::uint8_t>(i * 7 + y * 13 + i / 251);
        }
        BmpFields s;
        s.width = c.width;
        s.height = c.height;
        s.bit_count = c.bits;
        if (c.bits == 1) s.palette = {0x000000, 0xFFFFFF};
        if (c.bits == 8) {
            for (std::uint32_t i = 0; i < 256; ++i) s.palette.push_back(i * 0x010101);
        }
        s.pixel_data = bmpwrite::pack_rows(rows, c.height < 0);
        const bmp::DecodeResult result = decode(bmpwrite::write_bmp(s));
        ASSERT_TRUE(result.ok()) << result.error;
        ASSERT_EQ(result.image.width, c.width);
        ASSERT_EQ(result.image.height, static_cast<std::int32_t>(height));
        std::size_t mismatches = 0;
        for (std::size_t y = 0; y < height; ++y) {
            const Bytes& r = rows[y];
            for (std::size_t x = 0; x < width; ++x) {
                std::uint32_t expected = 0;
                switch (c.bits) {
                    case 1: expected = (r[x / 8] >> (7 - x % 8) & 1) != 0 ? 0xFFFFFF : 0; break;
                    case 8: expected = r[x] * 0x010101u; break;
                    case 24:
                        expected = std::uint32_t{r[3 * x]} | std::uint32_t{r[3 * x + 1]} << 8 |
                                   std::uint32_t{r[3 * x + 2]} << 16;
                        break;
                    default:
                        expected = std::uint32_t{r[4 * x]} | std::uint32_t{r[4 * x + 1]} << 8 |
                                   std::uint32_t{r[4 * x + 2]} << 16 | std::uint32_t{r[4 * x + 3]} << 24;
                        break;
                }
                mismatches += result.image.pixels[y * width + x] != expected;
            }
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

// A file that fails while its rows are read on several threads raises the failure, whichever band met it.
TEST(BmpDecoder, ARowReadFailingOnAnyThreadIsRaised) {
    struct FailingSource final : bmp::Source {
        explicit FailingSource(Bytes file, std::uint64_t from) : bytes(std::move(file)), fails_from(from) {}
        std::uint64_t size() const override { return bytes.size(); }
        void read(std::uint64_t offset, std::span<std::uint8_t> out) override {
            if (offset + out.size() > fails_from) throw std::runtime_error("the file went away");
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
        }
        Bytes bytes;
        std::uint64_t fails_from;
    };
    for (const std::int32_t height : {1400, -1400}) {  // 24 bits through the chunks, 32 bits straight in
        for (const double failing_at : {0.1, 0.9}) {
            BmpFields s;
            s.width = 1200;
            s.height = height;
            s.bit_count = height < 0 ? 32 : 24;
            s.pixel_data.assign(std::size_t{1200} * 1400 * s.bit_count / 8, 0x5A);
            const Bytes file = bmpwrite::write_bmp(s);
            FailingSource source(file, static_cast<std::uint64_t>(static_cast<double>(file.size()) * failing_at));
            EXPECT_THROW(bmp::decode(source), std::runtime_error) << height << " rows, failing at " << failing_at;
        }
    }
}

// Five rows of `width` pixels of `bits` bits, each pixel different, decode to exactly their words.
void expect_rows_decoded(std::uint16_t bits, std::int32_t width, bool top_down) {
    const std::int32_t height = 5;
    std::vector<Bytes> rows;
    std::vector<std::uint32_t> expected;
    for (std::int32_t y = 0; y < height; ++y) {
        Bytes row;
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint32_t v = static_cast<std::uint32_t>(y * 977 + x * 131 + width) * 0x9E3779B1u;
            if (bits == 24) v >>= 8;  // the fourth byte must come out 0
            for (int k = 0; k < bits / 8; ++k) row.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
            expected.push_back(v);
        }
        rows.push_back(row);
    }
    BmpFields s;
    s.width = width;
    s.height = top_down ? -height : height;
    s.bit_count = bits;
    s.pixel_data = bmpwrite::pack_rows(rows, top_down);
    const bmp::DecodeResult result = decode(bmpwrite::write_bmp(s));
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(pixels_of(result.image), expected);
}

// 24-bit rows and bottom-up 32-bit rows go through a converter from a table of kernels, some of which
// take 16 or 4 pixels a step and store aligned words. Each kernel this processor runs is made the one
// the decoder picks, by lowering the SIMD ceiling to what it needs; every width up to 40 gives every
// tail length, and rows of odd widths start at every alignment.
TEST(BmpDecoder, ReadsRowsOfEveryWidthAndAlignmentWithEachKernel) {
    struct Job {
        std::uint16_t bits;
        std::span<const bmp::RowKernel> kernels;
    };
    const struct CeilingKept {
        simd::Level before = simd::ceiling();
        ~CeilingKept() { simd::set_ceiling(before); }
    } kept;
    for (const Job& job : {Job{24, bmp::spread_24_kernels()}, Job{32, bmp::copy_32_kernels()}}) {
        for (const bmp::RowKernel& kernel : job.kernels) {
            if (!simd::processor_runs(kernel.needs)) continue;
            simd::set_ceiling(kernel.needs);
            ASSERT_STREQ(simd::fastest(job.kernels).name, kernel.name);
            for (std::int32_t width = 1; width <= 40; ++width) {
                for (const bool top_down : {false, true}) {
                    SCOPED_TRACE(std::to_string(job.bits) + " bits, " + kernel.name + ", width " +
                                 std::to_string(width) + (top_down ? ", top-down" : ", bottom-up"));
                    expect_rows_decoded(job.bits, width, top_down);
                }
            }
        }
    }
}

// A file whose size field, image size field and densities disagree with it still loads.
TEST(BmpDecoder, IgnoresSizeAndDensityFields) {
    Bytes bytes = bmpwrite::bmp24(1, 1, {0x123456});
    bmpwrite::put_le32(bytes, 2, 0xFFFFFFFF);   // bfSize
    bmpwrite::put_le32(bytes, 34, 0xFFFFFFFF);  // biSizeImage
    bmpwrite::put_le32(bytes, 38, 0x80000000);  // horizontal density
    const bmp::DecodeResult result = decode(bytes);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(pixels_of(result.image), std::vector<std::uint32_t>{0x123456});
}

Bytes with(BmpFields s, std::size_t offset, std::uint32_t value, int width_bytes = 4) {
    Bytes bytes = bmpwrite::write_bmp(s);
    if (width_bytes == 2) {
        bmpwrite::put_le16(bytes, offset, static_cast<std::uint16_t>(value));
    } else {
        bmpwrite::put_le32(bytes, offset, value);
    }
    return bytes;
}

BmpFields pixel(std::uint16_t bits, std::uint32_t compression) {
    return make_fields([&](BmpFields& s) {
        s.bit_count = bits;
        s.compression = compression;
        s.pixel_data.assign(4, 0);
    });
}

BmpFields fields(std::uint16_t bits, std::array<std::uint32_t, 4> masks) {
    return make_fields([&](BmpFields& s) {
        s.header_size = 56;
        s.bit_count = bits;
        s.compression = BI_BITFIELDS;
        s.masks = masks;
        s.pixel_data.assign(4, 0);
    });
}

BmpFields rle8(std::int32_t width, Bytes stream) {
    return make_fields([&](BmpFields& s) {
        s.width = width;
        s.height = 2;
        s.bit_count = 8;
        s.compression = BI_RLE8;
        s.palette = {kP0, kP1};
        s.pixel_data = std::move(stream);
    });
}

// clang-format off
std::vector<Bad> bad_cases() {
    const BmpFields one = pixel(24, BI_RGB);
    const Bytes valid = bmpwrite::write_bmp(one);
    std::vector<Bad> cases = {
        {"empty file", {}, "too short for a signature"},
        {"not BM", with(one, 0, 0x4142, 2), "signature is 0x00004142"},
        {"cut inside the file header", Bytes(valid.begin(), valid.begin() + 16), "too short for the headers"},
        {"header size 65", with(one, 14, 65), "header size 65 is not 12, 16 to 64, 108 or 124"},
        {"header size 15", with(one, 14, 15), "header size 15 "},
        {"header size 0", with(one, 14, 0), "header size 0"},
        {"cut inside the info header", Bytes(valid.begin(), valid.begin() + 40), "too short for the 40-byte header"},
        {"planes 2", with(one, 26, 2, 2), "planes is 2"},
        {"negative width", with(one, 18, 0xFFFFFFFF), "width is -1"},
        {"height -2^31", with(one, 22, 0x80000000), "height is -2147483648"},
        {"bit count 3", with(one, 28, 3, 2), "bit count 3 is not 1, 2, 4, 8, 16, 24, 32 or 64"},
        {"bit count 48", with(one, 28, 48, 2), "bit count 48 "},
        {"bit count 0", with(one, 28, 0, 2), "bit count 0 "},
        {"embedded JPEG that is not one", bmpwrite::write_bmp(pixel(0, BI_JPEG)), "embedded JPEG: Not a JPEG file"},
        {"embedded PNG that is not one", bmpwrite::write_bmp(pixel(0, BI_PNG)),
         "embedded PNG at offset 54 does not start with the PNG signature"},
        {"OS/2 Huffman under a Windows header", bmpwrite::write_bmp(pixel(1, BI_BITFIELDS)),
         "compression 3 (BI_BITFIELDS) with bit count 1 is OS/2 Huffman coding, which needs an OS/2 2.x header"},
        {"RLE8 with 4 bits", bmpwrite::write_bmp(pixel(4, BI_RLE8)), "compression 1 (BI_RLE8) needs bit count 8, not 4"},
        {"RLE4 with 8 bits", bmpwrite::write_bmp(pixel(8, BI_RLE4)), "compression 2 (BI_RLE4) needs bit count 4, not 8"},
        {"bit fields with 24 bits", bmpwrite::write_bmp(pixel(24, BI_BITFIELDS)), "needs bit count 16 or 32, not 24"},
        {"unknown compression", bmpwrite::write_bmp(pixel(24, 11)), "compression 11"},
        {"top-down RLE", with(rle8(1, {0, 1}), 22, 0xFFFFFFFE), "height is -2: BI_RLE8 rows cannot be top-down"},
        {"red mask empty", bmpwrite::write_bmp(fields(32, {0, 0xFF00, 0xFF, 0})), "red mask is 0x00000000"},
        {"green mask with a hole", bmpwrite::write_bmp(fields(32, {0xFF0000, 0xF0F0, 0xF, 0})),
         "green mask 0x0000F0F0 is not contiguous"},
        {"alpha mask with a hole", bmpwrite::write_bmp(fields(32, {0xFF0000, 0xFF00, 0xFF, 0x81000000})),
         "alpha mask 0x81000000 is not contiguous"},
        {"overlapping masks", bmpwrite::write_bmp(fields(16, {0xF800, 0x07E0, 0x003F, 0})),
         "green mask 0x000007E0 and blue mask 0x0000003F overlap"},
        {"16-bit mask beyond 16 bits", bmpwrite::write_bmp(fields(16, {0xFF0000, 0x07E0, 0x001F, 0})),
         "red mask 0x00FF0000 exceeds 16 bits"},
        {"masks missing after a 40-byte header", [] {
             BmpFields s = pixel(32, BI_BITFIELDS);
             s.pixel_data.clear();
             Bytes b = bmpwrite::write_bmp(s);
             b.resize(14 + 40 + 8);
             return b;
         }(),
         "too short for the masks"},
        {"palette beyond the end", [] {
             BmpFields s = pixel(8, BI_RGB);
             s.colors_used = 200;
             s.palette.assign(200, kP1);
             Bytes b = bmpwrite::write_bmp(s);
             b.resize(14 + 40 + 100);
             return b;
         }(),
         "palette of 200 entries at offset 54 runs past the end of the file (154 bytes)"},
        {"pixel offset beyond the end", with(one, 10, 1000), "pixel data offset 1000 is beyond the end of the file"},
        // The palette's implied 256 entries end at 1078, past the end of the file.
        {"pixel offset 0, no room after the palette", with(pixel(8, BI_RGB), 10, 0),
         "pixel data offset 0 lies inside the headers (54 bytes), and the file (58 bytes) has no room for the pixel "
         "data after them, at offset 1078"},
        {"truncated pixel data", [] {
             Bytes b = bmpwrite::bmp24(4, 4, std::vector<std::uint32_t>(16, 0x123456));
             b.pop_back();
             return b;
         }(),
         "pixel data of 48 bytes at offset 54 runs past the end of the file (101 bytes)"},
        {"more than 2 GiB", bmpwrite::write_bmp(make_fields([](BmpFields& s) {
             s.width = 65536;
             s.height = 8193;
             s.bit_count = 32;
         })),
         "width 65536 by height 8193 needs 2147745792 bytes at 32 bits per pixel, more than 2 GiB"},
        {"largest sizes", bmpwrite::write_bmp(make_fields([](BmpFields& s) {
             s.width = std::numeric_limits<std::int32_t>::max();
             s.height = -std::numeric_limits<std::int32_t>::max();
             s.bit_count = 1;
         })),
         "more than 2 GiB"},
        // Exactly 2 GiB passes the size check and is refused only because the file lacks the data.
        {"2 GiB not in the file", bmpwrite::write_bmp(make_fields([](BmpFields& s) {
             s.width = 65536;
             s.height = 8192;
             s.bit_count = 32;
         })),
         "pixel data of 2147483648 bytes"},
        {"RLE stream cut inside a code", bmpwrite::write_bmp(rle8(4, {0, 3, 1})), "RLE data ends at offset"},
        {"RLE stream of zero deltas", [] {
             Bytes stream;
             for (int i = 0; i < 100; ++i) stream.insert(stream.end(), {0, 2, 0, 0});
             return bmpwrite::write_bmp(rle8(2, stream));
         }(),
         "holds more codes than the picture can use"},
        {"RLE stream of runs past the row's end", [] {
             Bytes stream;
             for (int i = 0; i < 100; ++i) stream.insert(stream.end(), {255, 1});
             return bmpwrite::write_bmp(rle8(2, stream));
         }(),
         "holds more codes than the picture can use"},
    };
    return cases;
}
// clang-format on

TEST(BmpDecoder, RefusesMalformedFilesWithTheReason) { decoder_test::expect_refused(bad_cases()); }

}  // namespace
