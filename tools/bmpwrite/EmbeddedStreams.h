#pragma once
// PNG and JPEG streams for the BI_PNG and BI_JPEG pictures of tests and fuzz seeds, made by libpng and
// libjpeg themselves, and the picture libjpeg's default decode makes of a stream.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/bmpwrite/BmpFields.h"

namespace bmpwrite {

struct PngPicture {
    int width = 1;
    int height = 1;
    int colour_type = 2;  // PNG's own: 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    int bit_depth = 8;
    bool interlaced = false;
    std::vector<std::uint16_t> samples;       // row by row from the top, channels in PNG order (R,G,B,A)
    std::vector<std::uint32_t> palette;       // 0x00RRGGBB, colour type 3
    std::vector<std::uint8_t> palette_alpha;  // its tRNS chunk, when not empty
    std::vector<std::uint16_t> transparent;   // grey or R,G,B: the one transparent colour (tRNS), if any
};

struct JpegPicture {
    int width = 1;
    int height = 1;
    int components = 3;        // 1 grey, 3 RGB (stored as YCbCr), 4 inks C,M,Y,K (stored as given, or as YCCK)
    bool ycck = false;         // four inks stored as YCCK
    bool adobe_marker = true;  // four inks: Adobe's marker, which says the values are 255 - ink
    bool subsampled = true;    // colour at half the resolution both ways (libjpeg's default), or full
    bool progressive = false;
    bool scan_per_bit = false;        // grey, progressive: a scan for each AC coefficient and bit, 316 in all
    bool scan_per_component = false;  // sequential, each component in a scan of its own
    int quality = 90;
    std::vector<std::uint8_t> samples;  // row by row from the top
};

std::vector<std::uint8_t> png_stream(const PngPicture& picture);

// Small patterned pictures for tests: an RGBA PNG whose alpha takes four steps, interlaced or not, and
// a JPEG of RGB samples that `seed` shifts.
std::vector<std::uint8_t> patterned_rgba_png(int width, int height, bool interlaced);
std::vector<std::uint8_t> patterned_jpeg(int width, int height, int seed);

// `stream` with `copies` ancillary chunks of `type` inserted after IHDR, each holding `keyword`, a
// zero byte, then the compressed form of `inflated_bytes` letters A (zTXt, and iTXt with its
// compression flag set). The text is compressed once however many copies there are.
std::vector<std::uint8_t> png_with_text_chunks(const std::vector<std::uint8_t>& stream, const std::string& type,
                                               std::size_t inflated_bytes, int copies);

// `stream` with its image data compressed again and followed, in the same zlib stream, by zero bytes until
// about `extra_bytes` of compressed data lie past what the picture's rows need (each MiB of it inflates to
// a GiB); the image data is cut into IDAT chunks of `idat_bytes` each, or left in one when 0.
std::vector<std::uint8_t> png_with_data_past_picture(const std::vector<std::uint8_t>& stream, std::size_t extra_bytes,
                                                     std::size_t idat_bytes);

// A JPEG stream whose frame header (SOF) is changed to declare width x height; the scans stay as they
// were, so the stream describes far more pixels than its bytes hold.
std::vector<std::uint8_t> jpeg_declaring(std::vector<std::uint8_t> stream, int width, int height);

// The first `keep` bytes of a JPEG stream and then its end marker (EOI): a stream cut short that still
// ends as a whole one does.
std::vector<std::uint8_t> jpeg_cut_with_end(const std::vector<std::uint8_t>& stream, std::size_t keep);

// Where each scan of a JPEG stream starts (its SOS marker), and its end marker last.
std::vector<std::size_t> jpeg_scan_offsets(const std::vector<std::uint8_t>& stream);

// The fields of a BI_PNG or BI_JPEG picture whose pixel data is `stream` (bit count 0, as documented).
BmpFields embedded_picture(std::uint32_t compression, int width, int height, std::vector<std::uint8_t> stream);
std::vector<std::uint8_t> jpeg_stream(const JpegPicture& picture);

// What libjpeg's default decode to RGB gives: 0x00RRGGBB pixels row by row from the top.
std::vector<std::uint32_t> jpeg_default_decode(const std::vector<std::uint8_t>& stream);

// The values libjpeg decodes a four-ink stream to, as stored (C,M,Y,K or their 255 - ink under Adobe's
// marker; YCCK converted): C << 24 | M << 16 | Y << 8 | K per pixel, row by row from the top.
std::vector<std::uint32_t> jpeg_decode_inks(const std::vector<std::uint8_t>& stream);

}  // namespace bmpwrite
