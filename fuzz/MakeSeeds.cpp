// Writes the fuzzer's seed corpus into the folder named on the command line: one small file for each
// kind of picture the decoder reads, and a few it must refuse.
#include <array>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "tools/bmpwrite/BmpWriter.h"
#include "tools/bmpwrite/EmbeddedStreams.h"
#include "tools/bmpwrite/Encoders.h"
#include "tools/bmpwrite/ExifJpeg.h"
#include "tools/bmpwrite/LittleEndian.h"
#include "tools/bmpwrite/Rows.h"

using namespace bmpwrite;

namespace {

// Gives repeatable filler without a random source. The step 37 is odd, so all 256 byte values turn
// up before the sequence repeats; from 1 it runs 1, 38, 75, and wraps to 4 at the eighth byte.
std::vector<std::uint8_t> bytes_of(std::size_t count, std::uint8_t first) {
    std::vector<std::uint8_t> out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(first + 37 * i);
    return out;
}

// A palette picture five pixels wide. A negative height stores the rows top-down.
BmpFields indexed(std::uint16_t bits, std::uint32_t header, std::int32_t height) {
    BmpFields s;
    s.width = 5;
    s.height = height;
    s.bit_count = bits;
    s.header_size = header;
    // The palette stops at 16 entries even for 8 bits, so pixel bytes such as 38 name entries past
    // those given.
    for (std::uint32_t i = 0; i < (1u << bits) && i < 16; ++i) s.palette.push_back(0x00102030u * (i + 1));
    // Rows are padded to whole 32-bit words: at 8 bits (40 + 31) / 32 * 4 gives 8 bytes, at 1, 2
    // or 4 bits 4. Three rows are filled whatever the height, so a height of 2 leaves one row
    // over.
    const std::size_t row = (5u * bits + 31) / 32 * 4;
    s.pixel_data = bytes_of(row * 3, 1);
    return s;
}

// A 3x2 picture with its channels placed by masks in the order red, green, blue, alpha. Callers
// that want the alpha bit field coding replace the compression afterwards.
BmpFields masked(std::uint16_t bits, std::uint32_t header, std::array<std::uint32_t, 4> masks) {
    BmpFields s;
    s.width = 3;
    s.height = 2;
    s.bit_count = bits;
    s.header_size = header;
    s.compression = BI_BITFIELDS;
    s.masks = masks;
    // At 16 bits a row's 6 bytes are padded to 8, making 16 in all; at 32 bits its 12 bytes need
    // no padding, making 24.
    s.pixel_data = bytes_of((3u * bits / 8 + 3) / 4 * 4 * 2, 7);
    return s;
}

// Wraps a hand-written run-length stream as a 6x4 picture. The stream is taken as given, so it may
// skip pixels or leave the picture. Any compression but BI_RLE8 is stored at 4 bits.
BmpFields rle(std::uint32_t compression, std::vector<std::uint8_t> stream) {
    BmpFields s;
    s.width = 6;
    s.height = 4;
    s.bit_count = compression == BI_RLE8 ? 8 : 4;
    s.compression = compression;
    for (std::uint32_t i = 0; i < 16; ++i) s.palette.push_back(0x00112233u * i);
    s.pixel_data = std::move(stream);
    return s;
}

// A 7x3 picture whose header size selects the OS/2 layout. The caller supplies the data already
// coded, or padded if uncompressed; above 8 bits there is no palette.
BmpFields os2(std::uint32_t header, std::uint32_t compression, std::uint16_t bits, std::vector<std::uint8_t> data) {
    BmpFields s;
    s.header_size = header;
    s.width = 7;
    s.height = 3;
    s.bit_count = bits;
    s.compression = compression;
    if (bits <= 8) {
        for (std::uint32_t i = 0; i < (1u << bits) && i < 16; ++i) s.palette.push_back(0x00203040u * (i + 1));
    }
    s.pixel_data = std::move(data);
    return s;
}

// The rarer variants: OS/2 2.x headers and codings, 2-bit, 64-bit, alpha bit fields, PNG and JPEG.
// Streams whose cost must stay bounded by their picture, and the colour spaces converted by hand: the
// fuzzer starts from them to look for others.
void add_costly_streams(std::vector<std::vector<std::uint8_t>>& seeds) {
    PngPicture rgba;
    rgba.width = 8;
    rgba.height = 8;
    rgba.colour_type = 6;
    for (std::uint16_t i = 0; i < 256; ++i) {
        // Every fourth sample is alpha and cycles through 0, 127 and 254, so the picture mixes
        // transparent, half transparent and nearly opaque pixels.
        rgba.samples.push_back(static_cast<std::uint16_t>(i % 4 == 3 ? i % 3 * 127 : i));
    }
    const std::vector<std::uint8_t> rgba_stream = png_stream(rgba);
    // Both chunk types can hold compressed text, whose inflated size has nothing to do with the
    // 8x8 picture.
    for (const char* text : {"zTXt", "iTXt"}) {
        seeds.push_back(write_bmp(embedded_picture(BI_PNG, 8, 8, png_with_text_chunks(rgba_stream, text, 1 << 20, 3))));
    }
    PngPicture keyed;
    keyed.width = 3;
    keyed.height = 1;
    keyed.samples = {255, 0, 255, 1, 2, 3, 255, 0, 255};
    // The first and third pixels equal this colour and the middle one does not, so one row shows
    // both outcomes of colour-key transparency.
    keyed.transparent = {255, 0, 255};
    seeds.push_back(write_bmp(embedded_picture(BI_PNG, 3, 1, png_stream(keyed))));

    // Compressed data that runs on past the picture: a million bytes of it after one pixel (a GiB once
    // inflated; the file just within the longest inputs), and some in small IDAT chunks after an
    // interlaced picture.
    PngPicture one;
    one.samples = {1, 2, 3};
    seeds.push_back(write_bmp(embedded_picture(BI_PNG, 1, 1, png_with_data_past_picture(png_stream(one), 1000000, 0))));
    PngPicture interlaced = rgba;
    interlaced.interlaced = true;
    seeds.push_back(
        write_bmp(embedded_picture(BI_PNG, 8, 8, png_with_data_past_picture(png_stream(interlaced), 16 << 10, 1024))));

    JpegPicture scans;
    scans.width = 16;
    scans.height = 16;
    scans.components = 1;
    scans.progressive = true;
    // Sending the coefficient bits in separate scans makes a decoder go over the same small
    // picture many times.
    scans.scan_per_bit = true;
    scans.samples = bytes_of(256, 5);
    const std::vector<std::uint8_t> many_scans = jpeg_stream(scans);
    seeds.push_back(write_bmp(embedded_picture(BI_JPEG, 16, 16, many_scans)));
    // The same scans under a header of 512x512 ask for 1024 times the pixels of 16x16, while the
    // compressed data does not grow.
    seeds.push_back(write_bmp(embedded_picture(BI_JPEG, 512, 512, jpeg_declaring(many_scans, 512, 512))));
    // Streams that end early, end marker and all: inside the one scan of a baseline stream, and between
    // the scans of a progressive one.
    JpegPicture photo;
    photo.width = 24;
    photo.height = 16;
    photo.samples = bytes_of(24 * 16 * 3, 11);
    const std::vector<std::uint8_t> baseline = jpeg_stream(photo);
    // The midpoint between the scan's start and the stream's end lies inside the coded data: a
    // scan at 600 in a stream of 1000 bytes would be cut at 800.
    const std::size_t data = jpeg_scan_offsets(baseline).front();
    seeds.push_back(
        write_bmp(embedded_picture(BI_JPEG, 24, 16, jpeg_cut_with_end(baseline, (data + baseline.size()) / 2))));
    photo.progressive = true;
    const std::vector<std::uint8_t> progressive = jpeg_stream(photo);
    // Cutting where the fourth scan starts leaves three whole ones. The index needs a stream of at
    // least four scans.
    seeds.push_back(write_bmp(
        embedded_picture(BI_JPEG, 24, 16, jpeg_cut_with_end(progressive, jpeg_scan_offsets(progressive)[3]))));
    for (const bool ycck : {false, true}) {
        JpegPicture inks;
        inks.width = 8;
        inks.height = 4;
        inks.components = 4;
        inks.ycck = ycck;
        // The marker goes with YCCK because it is what tells a decoder of the transform; four
        // components without it are read as plain CMYK.
        inks.adobe_marker = ycck;
        inks.samples = bytes_of(8 * 4 * 4, 9);
        seeds.push_back(write_bmp(embedded_picture(BI_JPEG, 8, 4, jpeg_stream(inks))));
    }
}

// Adds the less common BMP codings, then BMP files with a PNG or JPEG stream embedded, and last
// the costly streams.
void add_rare_variants(std::vector<std::vector<std::uint8_t>>& seeds) {
    const std::vector<std::uint8_t> bits = {0, 0, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 1};
    std::vector<std::uint32_t> rgb;
    // The first five pixels are equal and make a run; after them neighbours differ, which calls
    // for literal pixels.
    for (std::uint32_t i = 0; i < 21; ++i) rgb.push_back(i < 5 ? 0x102030 : 0x00010203u * (i % 4));
    seeds.push_back(write_bmp(os2(64, BCA_HUFFMAN1D, 1, huffman_1d(7, 3, bits, true))));
    seeds.push_back(write_bmp(os2(64, BCA_HUFFMAN1D, 1, huffman_1d(7, 3, bits, false))));
    seeds.push_back(write_bmp(os2(64, BCA_RLE24, 24, rle24(7, 3, rgb))));
    // Seven 24-bit pixels take 21 bytes, padded to 24 a row.
    seeds.push_back(write_bmp(os2(16, BI_RGB, 24, bytes_of(24 * 3, 5))));
    seeds.push_back(write_bmp(os2(40 + 6, BI_RGB, 8, bytes_of(8 * 3, 9))));
    // Three 1s and the literal 2, 3, 4, 5 fill the seven columns, the next row is seven 6s, and
    // the stream ends with the third row unwritten.
    seeds.push_back(write_bmp(os2(64, BI_RLE8, 8, {3, 1, 0, 4, 2, 3, 4, 5, 0, 0, 7, 6, 0, 1})));
    seeds.push_back(write_bmp(indexed(2, 40, 3)));
    seeds.push_back(write_bmp(indexed(2, 12, 3)));
    {
        BmpFields s;
        s.width = 3;
        s.height = 2;
        s.bit_count = 64;
        s.pixel_data = pack_direct64(
            3, 2,
            {0x2000200020002000, 0x1000000008000400, 0x0000FFFF30001000, 0x2000000000002000, 0x0800080008000800, 0});
        seeds.push_back(write_bmp(s));
    }
    // A 40-byte header ends before the masks, a 52-byte one has room for three and a 124-byte one
    // for all four, so the alpha mask is found in different places. Red sits in the lowest byte
    // here, the reverse of the usual order.
    for (const std::uint32_t header : {40u, 52u, 124u}) {
        BmpFields s = masked(32, header, {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000});
        s.compression = BI_ALPHABITFIELDS;
        seeds.push_back(write_bmp(s));
    }
    BmpFields sixteen = masked(16, 40, {0x0F00, 0x00F0, 0x000F, 0xF000});
    sixteen.compression = BI_ALPHABITFIELDS;
    seeds.push_back(write_bmp(sixteen));

    PngPicture png;
    png.width = 4;
    png.height = 3;
    for (std::uint16_t i = 0; i < 36; ++i) png.samples.push_back(static_cast<std::uint16_t>(i * 7));
    seeds.push_back(write_bmp(embedded_picture(BI_PNG, 4, 3, png_stream(png))));  // RGB
    png.colour_type = 6;
    png.height = 2;
    // Four samples for each of 4x2 pixels make 32; the 36 left from the RGB picture are cut to
    // fit.
    png.samples.resize(32);
    png.interlaced = true;
    seeds.push_back(write_bmp(embedded_picture(BI_PNG, 4, 2, png_stream(png))));  // RGBA, interlaced
    PngPicture palette;
    palette.width = 5;
    palette.height = 2;
    palette.colour_type = 3;
    palette.bit_depth = 2;
    palette.samples = {0, 1, 2, 3, 0, 3, 2, 1, 0, 1};
    palette.palette = {0x112233, 0x445566, 0x778899, 0xAABBCC};
    // Two alphas for four colours: PNG takes the entries beyond the list as opaque.
    palette.palette_alpha = {0, 128};
    seeds.push_back(write_bmp(embedded_picture(BI_PNG, 5, 2, png_stream(palette))));
    PngPicture grey;
    grey.width = 3;
    grey.height = 2;
    grey.colour_type = 0;
    grey.bit_depth = 16;
    grey.samples = {0, 1000, 65535, 32768, 257, 99};
    seeds.push_back(write_bmp(embedded_picture(BI_PNG, 3, 2, png_stream(grey))));

    for (const bool progressive : {false, true}) {
        for (const int components : {1, 3}) {
            JpegPicture jpeg;
            // Neither 11 nor 9 is a multiple of the 8-pixel JPEG block, so the right and bottom
            // blocks are partly outside the picture.
            jpeg.width = 11;
            jpeg.height = 9;
            jpeg.components = components;
            jpeg.progressive = progressive;
            jpeg.samples = bytes_of(static_cast<std::size_t>(11 * 9 * components), 3);
            seeds.push_back(write_bmp(embedded_picture(BI_JPEG, 11, 9, jpeg_stream(jpeg))));
        }
    }
    add_costly_streams(seeds);
}

// Whole PNG and JPEG files, as keyblend-compose reads them: a JPEG turned by its EXIF orientation each
// way a quarter turn and a mirror can, in both byte orders.
void add_picture_files(std::vector<std::vector<std::uint8_t>>& seeds) {
    PngPicture png;
    png.width = 5;
    png.height = 3;
    png.colour_type = 6;
    png.interlaced = true;
    // The samples are 16-bit words, so the remainder keeps them within the 8-bit range: the tenth
    // is 261 % 256 = 5.
    for (std::uint16_t i = 0; i < 60; ++i) png.samples.push_back(static_cast<std::uint16_t>(i * 29 % 256));
    seeds.push_back(png_stream(png));
    JpegPicture jpeg;
    jpeg.width = 7;
    jpeg.height = 4;
    jpeg.samples = bytes_of(7 * 4 * 3, 5);
    const std::vector<std::uint8_t> stream = jpeg_stream(jpeg);
    seeds.push_back(stream);
    // 3 is a half turn, 6 a quarter turn and 7 a quarter turn with a mirror; only 7 is written in
    // the other byte order.
    for (const std::uint16_t orientation : {std::uint16_t{3}, std::uint16_t{6}, std::uint16_t{7}}) {
        seeds.push_back(with_exif_orientation(stream, orientation, orientation == 7));
    }
}

}  // namespace

// Collects all seeds in memory first and writes them at the end. Without exactly one argument it
// writes nothing and returns 2.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_bmp_seeds FOLDER\n";
        return 2;
    }
    const std::string folder = argv[1];
    std::vector<std::vector<std::uint8_t>> seeds;

    for (const std::uint16_t bits : {std::uint16_t{1}, std::uint16_t{4}, std::uint16_t{8}}) {
        for (const std::uint32_t header : {12u, 40u, 124u}) seeds.push_back(write_bmp(indexed(bits, header, 3)));
        seeds.push_back(write_bmp(indexed(bits, 40, -3)));
    }
    seeds.push_back(bmp24(3, 2, {0x000000, 0x010000, 0xFFFFFF, 0x123456, 0x000001, 0x808080}));
    seeds.push_back(bmp32(2, 2, {0x00000000, 0xFF000000, 0x80FF0000, 0x00123456}));
    {
        BmpFields s;
        s.width = 3;
        s.height = 2;
        s.bit_count = 16;
        // Three 16-bit pixels take 6 bytes, padded to 8, for two rows.
        s.pixel_data = bytes_of(16, 3);
        seeds.push_back(write_bmp(s));  // 5-5-5
    }
    seeds.push_back(write_bmp(masked(16, 40, {0xF800, 0x07E0, 0x001F, 0})));
    seeds.push_back(write_bmp(masked(16, 56, {0x7C00, 0x03E0, 0x001F, 0x8000})));
    seeds.push_back(write_bmp(masked(32, 52, {0x00FF0000, 0x0000FF00, 0x000000FF, 0})));
    // Ten-bit channels and a two-bit alpha: the first must be narrowed to 8 bits and the last
    // widened.
    seeds.push_back(write_bmp(masked(32, 108, {0x000003FF, 0x000FFC00, 0x3FF00000, 0xC0000000})));
    // A run of three 1s and the literal 2, 3, 4 with its padding byte fill the first row. After
    // the end of line, the move by 1, 1 skips to column 1 of the third row, where two 5s are
    // written.
    seeds.push_back(write_bmp(rle(BI_RLE8, {3, 1, 0, 3, 2, 3, 4, 0, 0, 0, 0, 2, 1, 1, 2, 5, 0, 1})));
    // The second row's literal ends at column 4 and the move by 2, 1 leads to column 6, so the
    // single 7 falls just past the last column, 5.
    seeds.push_back(write_bmp(rle(BI_RLE4, {5, 0x12, 0, 0, 0, 4, 0x34, 0x56, 0, 2, 2, 1, 1, 0x77, 0, 1})));
    // RLE8 as ImageMagick writes it: runs that cover each row's padding, past the row's end.
    seeds.push_back(write_bmp(rle(
        BI_RLE8, rle8_over_padding(6, 4, {1, 1, 1, 2, 2, 0, 0, 0, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 5, 1, 5, 1, 5, 1}))));
    {
        BmpFields s = indexed(8, 40, 2);
        s.gap_after_palette = 9;
        // Declares 3 colours although 16 entries are supplied, so the count and the palette
        // disagree.
        s.colors_used = 3;
        seeds.push_back(write_bmp(s));
    }
    {
        auto zero = write_bmp(indexed(8, 40, 2));  // pixel offset 0: the pixels follow the palette
        put_le32(zero, 10, 0);
        seeds.push_back(zero);
    }
    add_rare_variants(seeds);
    add_picture_files(seeds);
    // Refused: wrong signature, truncated data, a huge size in a tiny file.
    auto bad = bmp24(2, 2, {1, 2, 3, 4});
    bad[0] = 'X';
    seeds.push_back(bad);
    auto cut = bmp24(4, 4, std::vector<std::uint32_t>(16, 0x445566));
    // A row is 12 bytes, so the last one stored keeps only 7.
    cut.resize(cut.size() - 5);
    seeds.push_back(cut);
    auto huge = bmp24(1, 1, {7});
    // Bytes 18 and 22 hold the width and height. At 24 bits the declared picture would need about
    // 30 GB.
    put_le32(huge, 18, 100000);
    put_le32(huge, 22, 100000);
    seeds.push_back(huge);

    for (std::size_t i = 0; i < seeds.size(); ++i) {
        // Names follow the order of insertion, so a seed added earlier renumbers those after it.
        // Bare PNG and JPEG streams get the .bmp ending too; the fuzzer is handed bytes, not
        // names.
        write_file(folder + "/seed-" + std::to_string(i) + ".bmp", seeds[i]);
    }
    std::cout << seeds.size() << " seeds written to " << folder << "\n";
    return 0;
}
