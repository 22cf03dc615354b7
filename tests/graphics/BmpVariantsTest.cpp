// The rarer BMP variants: OS/2 2.x headers and their codings (Huffman 1D, RLE24), 2-bit palettes,
// 64-bit linear-light pixels and BI_ALPHABITFIELDS, each checked pixel for pixel with its fourth byte,
// and what each must refuse.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/graphics/DecoderTestSupport.h"
#include "tools/bmpwrite/BmpWriter.h"
#include "tools/bmpwrite/Encoders.h"
#include "tools/bmpwrite/Rows.h"

namespace {

using bmp::StoredFormat;
using bmpwrite::BCA_HUFFMAN1D;
using bmpwrite::BCA_RLE24;
using bmpwrite::BI_ALPHABITFIELDS;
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

// Each colour is written as 0x00RRGGBB, the form of the expected pixels, so one constant serves
// both as a palette entry and as the word its index must decode to, with the fourth byte 0. The
// three bytes of a colour all differ, so swapped channels can't compare equal.
constexpr std::uint32_t kP0 = 0x102030, kP1 = 0x405060, kP2 = 0x708090, kP3 = 0xA0B0C0;

// Two rows of three 24-bit pixels, top row first, and what they decode to.
const std::vector<Bytes> kRows24 = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}};
// Each pixel is stored blue first, so the bytes 1, 2, 3 read as 0x030201: red 3, green 2, blue 1.
const std::vector<std::uint32_t> kPixels24 = {0x030201, 0x060504, 0x090807, 0x0C0B0A, 0x0F0E0D, 0x121110};

// A 64-bit pixel from its four stored channels, s2.13 fixed point (8192 is 1.0).
std::uint64_t fixed(int b, int g, int r, int a) {
    // The cast to 16 bits comes before the widening: -100 becomes 0xFF9C, where widening it
    // directly would fill the three channels above it with ones. The result has to be 64 bits wide
    // already, as the shifts by 32 and 48 would overrun an int.
    const auto u = [](int v) { return std::uint64_t{static_cast<std::uint16_t>(v)}; };
    // Blue takes the lowest 16 bits and alpha the highest: fixed(8192, 4096, 0, 8192) is
    // 0x2000000010002000.
    return u(b) | u(g) << 16 | u(r) << 32 | u(a) << 48;
}

// clang-format off
void add_os2_cases(std::vector<Good>& cases) {
    // Shortened headers leave out fields from the end; the 16-byte one has no compression field at all.
    for (const std::uint32_t header : {16u, 20u, 46u, 64u}) {
        // Bit count and compression stay at the defaults of BmpFields, so the four files differ in
        // header size alone and must all give the same picture.
        cases.push_back({"OS/2 2.x 24-bit, header " + std::to_string(header), make_fields([&](BmpFields& s) {
                             s.header_size = header;
                             s.width = 3;
                             s.height = 2;
                             s.pixel_data = bmpwrite::pack_rows(kRows24);
                         }),
                         3, 2, StoredFormat::bits24, kPixels24});
    }
    cases.push_back({"OS/2 2.x 8-bit: 4-byte palette entries, colours used", make_fields([](BmpFields& s) {
                         s.header_size = 64;
                         s.width = 3;
                         s.bit_count = 8;
                         s.colors_used = 3;
                         s.palette = {kP0, kP1, kP2};
                         // Index 3 is one past the three colours used, and must read as the zero
                         // word instead of whatever follows the palette.
                         s.pixel_data = bmpwrite::pack_rows({{2, 0, 3}});
                     }),
                     3, 1, StoredFormat::bits8, {kP2, kP0, 0}});
    // The 16-byte header ends with the bit count and has no field for the number of colours, so
    // the palette must be taken as having all 2 entries a 1-bit picture can use.
    cases.push_back({"OS/2 2.x 16-byte header, 1-bit: the whole palette", make_fields([](BmpFields& s) {
                         s.header_size = 16;
                         s.width = 9;
                         s.bit_count = 1;
                         s.palette = {kP0, kP1};
                         // The highest bit is the leftmost pixel: the first 0x80 gives index 1 and
                         // seven zeros, and the top bit of the second gives the ninth pixel. Its
                         // other seven bits lie past the width and are ignored.
                         s.pixel_data = bmpwrite::pack_rows({{0x80, 0x80}});
                     }),
                     9, 1, StoredFormat::bits1, {kP1, kP0, kP0, kP0, kP0, kP0, kP0, kP0, kP1}});
    cases.push_back({"OS/2 2.x RLE4", make_fields([](BmpFields& s) {
                         s.header_size = 64;
                         s.width = 3;
                         s.bit_count = 4;
                         s.compression = BI_RLE4;
                         s.palette = {kP0, kP1, kP2};
                         // A run of 3 takes the two halves of 0x12 in turn, giving indices 1, 2,
                         // 1; the pair 0, 1 ends the bitmap.
                         s.pixel_data = {3, 0x12, 0, 1};
                     }),
                     3, 1, StoredFormat::bits4, {kP1, kP2, kP1}});
}

void add_two_bit_cases(std::vector<Good>& cases) {
    // Five pixels: the row spans two bytes, the leftmost pixel in the highest bits.
    cases.push_back({"2-bit, four colours", make_fields([](BmpFields& s) {
                         s.width = 5;
                         s.height = 2;
                         s.bit_count = 2;
                         s.palette = {kP0, kP1, kP2, kP3};
                         // The top row 0, 1, 2, 3, 1 packs to 0x1B (00 01 10 11) and then 0x40,
                         // whose top two bits hold the fifth pixel.
                         s.pixel_data = bmpwrite::pack_indexed(5, 2, {0, 1, 2, 3, 1, 3, 3, 2, 0, 0}, 2);
                     }),
                     5, 2, StoredFormat::bits2, {kP0, kP1, kP2, kP3, kP1, kP3, kP3, kP2, kP0, kP0}});
    cases.push_back({"2-bit, three colours used: index 3 reads black", make_fields([](BmpFields& s) {
                         s.width = 4;
                         s.bit_count = 2;
                         // With three colours declared, index 3 still fits in two bits but has no
                         // entry, so the first pixel must come out as 0 and not as a colour made
                         // from pixel data.
                         s.colors_used = 3;
                         s.palette = {kP0, kP1, kP2};
                         s.pixel_data = bmpwrite::pack_indexed(4, 1, {3, 2, 1, 0}, 2);
                     }),
                     4, 1, StoredFormat::bits2, {0, kP2, kP1, kP0}});
    // The 12-byte header has no field for colours used, and its palette entries take three bytes
    // instead of four, so all four colours are given here.
    cases.push_back({"2-bit, core header", make_fields([](BmpFields& s) {
                         s.header_size = 12;
                         s.width = 2;
                         s.bit_count = 2;
                         s.palette = {kP0, kP1, kP2, kP3};
                         s.pixel_data = bmpwrite::pack_indexed(2, 1, {3, 1}, 2);
                     }),
                     2, 1, StoredFormat::bits2, {kP3, kP1}});
}

// Expected values from the sRGB curve: linear 0.5 is 187.5 of 255, 1753/8192 is 127.49, 20/8192 is
// on the straight part (8.04), 2048/8192 is 136.96, 1000/8192 is 97.97. Colour is premultiplied in
// the encoded bytes: half-transparent linear 0.5 grey is 187.5 * 0.5 = 93.76.
void add_64_bit_cases(std::vector<Good>& cases) {
    // The first pixel has blue 1.0, green 0.5 and red 0, hence 0xFF00BCFF (187.5 rounds to 188,
    // 0xBC). Where alpha is 0 or below, colour vanishes too and the whole word is 0. The sixth
    // pixel has alpha 0.75, 191.25 of 255 (0xBF), and its colour is 136.96 * 0.75 = 102.72, so
    // 0x67. Green 1753 lies just under a rounding step, so a coarse curve would give 128 instead
    // of 127.
    cases.push_back({"64-bit linear light to sRGB, premultiplied", make_fields([](BmpFields& s) {
                         s.width = 4;
                         s.height = 2;
                         s.bit_count = 64;
                         s.pixel_data = bmpwrite::pack_direct64(
                             4, 2,
                             {fixed(8192, 4096, 0, 8192), fixed(20, 1753, 2048, 8192), fixed(8192, 8192, 8192, 0),
                              fixed(4096, 4096, 4096, 4096),
                              // clamped: below 0, above 1.0, alpha just under 4
                              fixed(-100, 0x3000, 1000, 0x7FFF), fixed(2048, 2048, 2048, 6144),
                              fixed(8192, 8192, 8192, -1), fixed(0, 0, 0, 0)});
                     }),
                     4, 2, StoredFormat::bits64,
                     {0xFF00BCFF, 0xFF897F08, 0x00000000, 0x805E5E5E, 0xFF62FF00, 0xBF676767, 0, 0}});
}

void add_alpha_bitfields_cases(std::vector<Good>& cases) {
    cases.push_back({"BI_ALPHABITFIELDS, 40-byte header, four masks after it", make_fields([](BmpFields& s) {
                         s.bit_count = 32;
                         s.compression = BI_ALPHABITFIELDS;
                         // The masks go red, green, blue, alpha. Red sits in the lowest byte here,
                         // so 0x40302010 gives red 0x10, green 0x20, blue 0x30 and alpha 0x40: the
                         // decoder must follow the masks and not the usual byte order.
                         s.masks = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
                         s.pixel_data = le32s({0x40302010});
                     }),
                     1, 1, StoredFormat::bits32, {0x40102030}});
    cases.push_back({"BI_ALPHABITFIELDS, standard masks and top-byte alpha", make_fields([](BmpFields& s) {
                         s.width = 2;
                         s.bit_count = 32;
                         s.compression = BI_ALPHABITFIELDS;
                         s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
                         // Colour stays as stored beside alpha 0x80: unlike the 64-bit pixels,
                         // these are not multiplied by their alpha.
                         s.pixel_data = le32s({0x80030201, 0x7F000000});
                     }),
                     2, 1, StoredFormat::bits32, {0x80030201, 0x7F000000}});
    cases.push_back({"BI_ALPHABITFIELDS, standard masks, no alpha: fourth byte 0", make_fields([](BmpFields& s) {
                         s.width = 2;
                         s.bit_count = 32;
                         s.compression = BI_ALPHABITFIELDS;
                         // An alpha mask of 0 means the top byte belongs to no channel. The pixels
                         // are those of the case before, and 0x80 and 0x7F must now be dropped.
                         s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
                         s.pixel_data = le32s({0x80030201, 0x7F000000});
                     }),
                     2, 1, StoredFormat::bits32, {0x00030201, 0}});
    cases.push_back({"BI_ALPHABITFIELDS, 52-byte header, alpha mask after it", make_fields([](BmpFields& s) {
                         s.header_size = 52;
                         s.width = 2;
                         s.bit_count = 32;
                         s.compression = BI_ALPHABITFIELDS;
                         // Ten bits a colour and two of alpha, each scaled to 8 bits. In
                         // 0xFFF80001 alpha is 3 of 3 (0xFF), red 1023 of 1023 (0xFF), green 512
                         // of 1023 (127.6, so 0x80) and blue 1 of 1023 (0). In 0x400003FF alpha is
                         // 1 of 3, which is 85 or 0x55.
                         s.masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
                         s.pixel_data = le32s({0xFFF80001, 0x400003FF});
                     }),
                     2, 1, StoredFormat::bits32, {0xFFFF8000, 0x550000FF}});
    cases.push_back({"BI_ALPHABITFIELDS 16-bit 4-4-4-4: fourth byte 0", make_fields([](BmpFields& s) {
                         s.bit_count = 16;
                         s.compression = BI_ALPHABITFIELDS;
                         s.masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
                         // Red 8, green 15 and blue 1 of 15 scale by 17 to 0x88, 0xFF and 0x11.
                         // The alpha bits are all ones, yet the fourth byte must be 0 at this
                         // depth.
                         s.pixel_data = bmpwrite::pack_rows({le16s({0xF8F1})});
                     }),
                     1, 1, StoredFormat::bits16, {0x88FF11}});
}

// Builds a file with a 64-byte header around an already coded stream. The bit count follows from
// the compression, so the fields agree with each other; a case that needs a mismatch patches the
// written bytes through with16.
BmpFields os2_coded(std::uint32_t compression, std::int32_t width, std::int32_t height, Bytes stream) {
    return make_fields([&](BmpFields& s) {
        s.header_size = 64;
        s.width = width;
        s.height = height;
        s.bit_count = compression == BCA_HUFFMAN1D ? 1 : 24;
        s.compression = compression;
        // Index 0 is white and index 1 black to the coding, but the colours come from the palette,
        // so kP2 and kP3 show that the lookup takes place. The two 4-byte entries put Huffman data
        // at 14 + 64 + 8 = 86, the offset the refusals quote; RLE24 has no palette and starts at
        // 78.
        if (compression == BCA_HUFFMAN1D) s.palette = {kP2, kP3};  // white, black
        // The stream can be moved out because make_fields calls the edit once.
        s.pixel_data = std::move(stream);
    });
}

// In the hand-written stream the codes run on from row to row with no alignment: 0x8E holds 1000,
// 11 and the first half of the last 1000, and the top row's first code starts in the third bit of
// 0x0D.
void add_huffman_cases(std::vector<Good>& cases) {
    // Stored bottom row first: white 3 (1000), black 2 (11), white 3 (1000); then the top row: white 0
    // (00110101), black 8 (000101). Written here from the standard's table, not from the encoder's.
    cases.push_back({"Huffman 1D, codes written by hand", os2_coded(BCA_HUFFMAN1D, 8, 2, {0x8E, 0x0D, 0x45}), 8, 2,
                     StoredFormat::bits1,
                     {kP3, kP3, kP3, kP3, kP3, kP3, kP3, kP3, kP2, kP2, kP2, kP3, kP3, kP2, kP2, kP2}});
    // Three rows of seven, top row first. The second row opens with black, and as a row's first
    // run is white, it needs a white run of length 0 before it.
    const std::vector<std::uint8_t> bits = {0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0};
    std::vector<std::uint32_t> expected;
    for (const std::uint8_t b : bits) expected.push_back(b != 0 ? kP3 : kP2);
    // Ends of line carry no pixels, so both streams must decode to the same picture.
    for (const bool eols : {false, true}) {
        cases.push_back({std::string("Huffman 1D, ") + (eols ? "an end of line before each row" : "no ends of line"),
                         os2_coded(BCA_HUFFMAN1D, 7, 3, bmpwrite::huffman_1d(7, 3, bits, eols)), 7, 3,
                         StoredFormat::bits1, expected});
    }
    // Runs of 2600 (make-up 2560, terminating 40), 150 (128 + 22) and 250 (192 + 58) pixels.
    std::vector<std::uint8_t> wide(3000, 0);
    // The end is exclusive: black covers pixels 2600 to 2749, which leaves 250 white ones up to
    // 3000.
    std::fill(wide.begin() + 2600, wide.begin() + 2750, 1);
    std::vector<std::uint32_t> wide_expected;
    for (const std::uint8_t b : wide) wide_expected.push_back(b != 0 ? kP3 : kP2);
    cases.push_back({"Huffman 1D, long runs of make-up codes",
                     os2_coded(BCA_HUFFMAN1D, 3000, 1, bmpwrite::huffman_1d(3000, 1, wide)), 3000, 1,
                     StoredFormat::bits1, wide_expected});
    // The stream ends after the bottom row and some zero fill: the top row stays the zero word.
    cases.push_back({"Huffman 1D stream ending between rows", os2_coded(BCA_HUFFMAN1D, 8, 2, {0x8E, 0x00}), 8, 2,
                     StoredFormat::bits1, {0, 0, 0, 0, 0, 0, 0, 0, kP2, kP2, kP2, kP3, kP3, kP2, kP2, kP2}});
}

// The delta starts from where the last run stopped: after two pixels, one right and one up leads
// to column 3 of the top row, where 9, 8, 7 becomes 0x070809. In the overlong absolute run the
// third pixel (1, 1, 1) is dropped, but its bytes and the pad byte must still be consumed, or the
// closing 0, 1 would be read out of step.
void add_rle24_cases(std::vector<Good>& cases) {
    // Bottom row: an absolute run of three pixels and its pad byte, a run of one; end of line; top
    // row: a run of four; end of bitmap.
    cases.push_back({"RLE24, absolute and run, written by hand",
                     os2_coded(BCA_RLE24, 4, 2, {0, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 10, 11, 12, 0, 0, 4, 0xAA,
                                                 0xBB, 0xCC, 0, 1}),
                     4, 2, StoredFormat::bits24,
                     {0xCCBBAA, 0xCCBBAA, 0xCCBBAA, 0xCCBBAA, 0x030201, 0x060504, 0x090807, 0x0C0B0A}});
    // A run of two, a delta up one row and right one, one pixel, end of bitmap: the rest stays zero.
    cases.push_back({"RLE24 with a delta", os2_coded(BCA_RLE24, 4, 2, {2, 1, 2, 3, 0, 2, 1, 1, 1, 9, 8, 7, 0, 1}), 4,
                     2, StoredFormat::bits24, {0, 0, 0, 0x070809, 0x030201, 0x030201, 0, 0}});
    // Bottom row: a run of three past the row's end; top row: an absolute run of three past it, with
    // its pad byte. What falls outside the row is dropped.
    cases.push_back({"RLE24 runs past the row's end",
                     os2_coded(BCA_RLE24, 2, 2, {3, 1, 2, 3, 0, 0, 0, 3, 4, 5, 6, 7, 8, 9, 1, 1, 1, 0, 0, 1}), 2, 2,
                     StoredFormat::bits24, {0x060504, 0x090807, 0x030201, 0x030201}});
    // Repeated and single pixels are mixed within each row, and 0x000001, 0x000100 and 0x010000
    // differ just in which channel is set, so a channel mix-up shows.
    const std::vector<std::uint32_t> rgb = {0x112233, 0x112233, 0x112233, 0x445566, 0x778899, 0xAABBCC, 0xAABBCC,
                                            0x000001, 0x010000, 0x000100, 0x000001, 0x000001, 0xFFFFFF, 0x123456};
    // The list is both the encoder's input and the expected result. A mistake shared by encoder
    // and decoder would cancel out here, which the streams written by hand above don't allow.
    cases.push_back({"RLE24 from the encoder", os2_coded(BCA_RLE24, 7, 2, bmpwrite::rle24(7, 2, rgb)), 7, 2,
                     StoredFormat::bits24, rgb});
}
// clang-format on

TEST(BmpVariants, EachDecodesExactlyWithItsFourthByte) {
    std::vector<Good> cases;
    add_os2_cases(cases);
    add_two_bit_cases(cases);
    add_64_bit_cases(cases);
    add_alpha_bitfields_cases(cases);
    add_huffman_cases(cases);
    add_rle24_cases(cases);
    // A file that is refused ends the whole check at that case, so later cases go unrun; a wrong
    // size, format or pixel is reported and the next case still runs.
    decoder_test::expect_decoded(cases);
}

// Changes two bytes of a finished file, so the header can contradict what the writer laid out. The
// offset counts from the start of the file: 28 is the bit count, 14 bytes of file header plus 14
// into the OS/2 header.
Bytes with16(BmpFields s, std::size_t offset, std::uint16_t value) {
    Bytes bytes = bmpwrite::write_bmp(s);
    bmpwrite::put_le16(bytes, offset, value);
    return bytes;
}

// clang-format off
std::vector<Bad> bad_cases() {
    // One 24-bit pixel with its pad byte. The cases below change a copy of these fields or of the
    // written bytes, so each file has a single thing wrong with it.
    const BmpFields os2_24 = make_fields([](BmpFields& s) {
        s.header_size = 64;
        s.pixel_data = {1, 2, 3, 0};
    });
    // Endless ends of line: each a byte of fill and two bytes of code, never a pixel.
    Bytes eols;
    // This is 6000 bytes for a picture of two pixels. The refusal expected is the limit on the
    // number of codes, not the end of the data, so decoding must stop by counting.
    for (int i = 0; i < 2000; ++i) eols.insert(eols.end(), {0x00, 0x00, 0x01});
    return {
        {"OS/2 recording 1", [&] {
             BmpFields s = os2_24;
             s.recording = 1;
             return bmpwrite::write_bmp(s);
         }(),
         "recording is 1, not 0 (rows bottom-up)"},
        {"OS/2 width of 2^31", [&] {
             Bytes b = bmpwrite::write_bmp(os2_24);
             // The width is at 14 + 4 = 18. It is patched in the file since 2^31 doesn't fit a
             // signed 32-bit value, and the reason must show it as a positive number, read
             // unsigned.
             bmpwrite::put_le32(b, 18, 0x80000000);
             return b;
         }(),
         "width is 2147483648"},
        {"OS/2 compression 5", [&] {
             BmpFields s = os2_24;
             s.compression = 5;
             return bmpwrite::write_bmp(s);
         }(),
         "compression 5 (unknown) is not supported"},
        {"OS/2 Huffman with 4 bits", with16(os2_coded(BCA_HUFFMAN1D, 8, 1, {0x80}), 28, 4),
         "compression 3 (BCA_HUFFMAN1D) needs bit count 1, not 4"},
        {"OS/2 RLE24 with 8 bits", with16(os2_coded(BCA_RLE24, 1, 1, {1, 1, 2, 3}), 28, 8),
         "compression 4 (BCA_RLE24) needs bit count 24, not 8"},
        {"64 bits under a core header", [] {
             BmpFields s;
             s.header_size = 12;
             // The 8 bytes of data are exactly one 64-bit pixel, so the header's kind is what must
             // cause the refusal, not missing data.
             s.bit_count = 64;
             s.pixel_data.assign(8, 0);
             return bmpwrite::write_bmp(s);
         }(),
         "bit count 64 needs a Windows header"},
        {"64-bit pixel data cut short", [] {
             BmpFields s;
             s.width = 2;
             s.bit_count = 64;
             // Two pixels need 16 bytes, and one is missing: the data starts at 14 + 40 = 54 and
             // the file ends at 54 + 15 = 69.
             s.pixel_data.assign(15, 0);
             return bmpwrite::write_bmp(s);
         }(),
         "pixel data of 16 bytes at offset 54 runs past the end of the file (69 bytes)"},
        {"BI_ALPHABITFIELDS with 24 bits", [] {
             BmpFields s;
             // The bit count is left at its default of 24, which has no use for masks.
             s.compression = BI_ALPHABITFIELDS;
             s.masks = {0xFF0000, 0xFF00, 0xFF, 0};
             s.pixel_data.assign(4, 0);
             return bmpwrite::write_bmp(s);
         }(),
         "compression 6 (BI_ALPHABITFIELDS) needs bit count 16 or 32, not 24"},
        {"BI_ALPHABITFIELDS alpha mask missing after a 40-byte header", [] {
             BmpFields s;
             s.bit_count = 32;
             s.compression = BI_ALPHABITFIELDS;
             s.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
             Bytes b = bmpwrite::write_bmp(s);
             // Keeps the file header, the 40-byte header and three masks of 4 bytes, so the file
             // ends exactly where the alpha mask should start.
             b.resize(14 + 40 + 12);
             return b;
         }(),
         "too short for the masks"},
        {"BI_ALPHABITFIELDS alpha overlapping red", [] {
             BmpFields s;
             s.bit_count = 32;
             s.compression = BI_ALPHABITFIELDS;
             // The alpha mask reaches down to bit 23, which is also the top bit of the red mask;
             // that one shared bit is enough for a refusal.
             s.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF800000};
             s.pixel_data.assign(4, 0);
             return bmpwrite::write_bmp(s);
         }(),
         "red mask 0x00FF0000 and alpha mask 0xFF800000 overlap"},
        // Eight zeros, then a one: no code of either colour starts so.
        {"Huffman code of neither table", bmpwrite::write_bmp(os2_coded(BCA_HUFFMAN1D, 8, 1, {0x00, 0xFF})),
         "Huffman data at offset 86 holds no white run code"},
        {"Huffman run past the row", bmpwrite::write_bmp(os2_coded(BCA_HUFFMAN1D, 2, 1, {0x80})),
         "Huffman run of 3 pixels at column 0 of stored row 0 runs past the picture width 2"},
        // White 3 (1000), then an end of line (000000000001) before the row's 8 pixels.
        {"Huffman end of line inside a row", bmpwrite::write_bmp(os2_coded(BCA_HUFFMAN1D, 8, 1, {0x80, 0x01})),
         "Huffman end-of-line code at column 3 of stored row 0, before the row's 8 pixels"},
        // White 3, then 000 and a one: the start of white 20 (0001000), cut by the end of the stream.
        {"Huffman stream cut inside a code", bmpwrite::write_bmp(os2_coded(BCA_HUFFMAN1D, 30, 1, {0x81})),
         "Huffman data ends at offset 87 inside a code"},
        {"Huffman stream of ends of line only", bmpwrite::write_bmp(os2_coded(BCA_HUFFMAN1D, 2, 1, eols)),
         "holds more codes than the picture can use"},
        {"RLE24 stream cut inside a pixel", bmpwrite::write_bmp(os2_coded(BCA_RLE24, 2, 1, {2, 1, 2})),
         "RLE data ends at offset 81 inside a code"},
    };
}
// clang-format on

TEST(BmpVariants, RefuseMalformedFilesWithTheReason) { decoder_test::expect_refused(bad_cases()); }

}  // namespace
