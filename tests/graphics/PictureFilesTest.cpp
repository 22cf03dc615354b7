// PNG and JPEG files as keyblend-compose opens them: told apart from BMP files by their content, read as
// the streams BMP files embed are, a JPEG upright as its EXIF orientation says, sampled as any picture
// is; and the files real writers make of one picture, each compared pixel for pixel with another reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graphics/BitmapFile.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/NearestSampling.h"
#include "platform/graphics/bmp/BmpDecoder.h"
#include "platform/graphics/bmp/EmbeddedStreams.h"
#include "platform/system/SysUtils.h"
#include "tests/support/BitmapPixels.h"
#include "tests/support/Files.h"
#include "tests/support/Shell.h"
#include "tests/support/TempDir.h"
#include "tools/bmpwrite/BmpWriter.h"
#include "tools/bmpwrite/EmbeddedStreams.h"
#include "tools/bmpwrite/ExifJpeg.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::uint32_t>;
using support::TempDir;

constexpr auto kAllFormats = graphics::Formats::bmp_png_jpeg;

bmp::DecodeResult decode_file(const Bytes& bytes) {
    bmp::MemorySource source(bytes);
    return bmp::decode(source, bmp::kMaxPictureBytes, bmp::Inputs::bmp_png_jpeg);
}

Words words_of(const bmp::Image& image) {
    return Words(image.pixels.get(), image.pixels.get() + std::size_t(image.width) * std::size_t(image.height));
}

// The EXIF block is untrusted: only a well-formed orientation tag of 1 to 8 turns the picture.
TEST(ExifOrientation, IsTheTagOfAWellFormedBlockAndOneOtherwise) {
    const auto app1 = [](const Bytes& jpeg) {  // the segment's bytes after its length, as libjpeg hands them
        const std::size_t length = std::size_t{jpeg[4]} << 8 | jpeg[5];
        return Bytes(jpeg.begin() + 6, jpeg.begin() + 4 + static_cast<std::ptrdiff_t>(length));
    };
    const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
    const Bytes six_le = app1(bmpwrite::with_exif_orientation(jpeg, 6)),
                six_be = app1(bmpwrite::with_exif_orientation(jpeg, 6, true));
    const auto changed = [](Bytes b, std::size_t at, std::uint8_t value) {
        b.at(at) = value;
        return b;
    };
    const auto cut = [](const Bytes& b, std::size_t size) {
        return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(size));
    };
    // In the little-endian block: "Exif\0\0" (0-5), the TIFF header (6-13), the count (14-15), the make's
    // entry (16-27), the orientation's (28-39: tag, type, count, value).
    const struct {
        const char* name;
        Bytes block;
        unsigned orientation;
    } cases[] = {
        {"little-endian", six_le, 6},
        {"big-endian", six_be, 6},
        {"each value", app1(bmpwrite::with_exif_orientation(jpeg, 8)), 8},
        {"value 0", app1(bmpwrite::with_exif_orientation(jpeg, 0)), 1},
        {"value 9", app1(bmpwrite::with_exif_orientation(jpeg, 9)), 1},
        {"not Exif", changed(six_le, 0, 'e'), 1},
        {"no byte order", changed(six_le, 6, 'X'), 1},
        {"not 42", changed(six_le, 8, 43), 1},
        {"directory past the end", changed(six_le, 13, 0x7F), 1},
        {"more entries than the block holds", changed(six_le, 15, 0xFF), 6},
        {"entries cut before the orientation's", cut(six_le, 30), 1},
        {"the orientation as a LONG", changed(six_le, 30, 4), 1},
        {"count 0", changed(six_le, 32, 0), 1},
        {"cut inside the TIFF header", cut(six_le, 10), 1},
        {"empty", {}, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(bmp::exif_orientation(c.block), c.orientation) << c.name;
}

// Every orientation turns the picture as a viewer shows it, in either byte order, at a size where a
// quarter turn swaps unequal sides.
TEST(PictureFiles, AJpegIsReadUprightAsItsOrientationSays) {
    constexpr int kW = 11, kH = 6;
    const Bytes stored = bmpwrite::patterned_jpeg(kW, kH, 5);
    const Words stored_pixels = bmpwrite::jpeg_default_decode(stored);
    for (const bool big_endian : {false, true}) {
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE("orientation " + std::to_string(orientation) + (big_endian ? ", big-endian" : ""));
            const auto decoded = decode_file(
                bmpwrite::with_exif_orientation(stored, static_cast<std::uint16_t>(orientation), big_endian));
            ASSERT_TRUE(decoded.ok()) << decoded.error;
            const auto [uw, uh] = bmpwrite::upright_size(orientation, kW, kH);
            ASSERT_EQ(decoded.image.width, uw);
            ASSERT_EQ(decoded.image.height, uh);
            EXPECT_EQ(words_of(decoded.image), bmpwrite::upright(stored_pixels, orientation, kW, kH));
        }
    }
}

// The window's path reads BMP files only, and refuses a PNG as before; keyblend-compose's reads it by its
// content whatever its name, and says which kind of picture it refused.
TEST(PictureFiles, AreToldApartByContentAndOnlyWhereAsked) {
    const TempDir dir;
    const std::string png = dir.file("logo.bmp"), jpeg = dir.file("photo.png"), cut = dir.file("cut.bmp");
    const Bytes png_bytes = bmpwrite::patterned_rgba_png(5, 3, false);
    bmpwrite::write_file(png, png_bytes);
    bmpwrite::write_file(jpeg, bmpwrite::patterned_jpeg(4, 4, 1));
    bmpwrite::write_file(cut, Bytes(png_bytes.begin(), png_bytes.begin() + 60));

    using Refusal = std::pair<std::string, std::string>;
    const auto refusal = [](const auto& open) -> Refusal {
        try {
            open();
        } catch (const EInvalidGraphic& e) {
            return {e.Message(), e.Detail()};
        }
        return {"opened", ""};
    };
    const Refusal bmp_only = refusal([&] { graphics::BitmapFile f(png); });
    EXPECT_EQ(bmp_only, Refusal("Bitmap image is not valid", "signature is 0x00005089, not \"BM\""));
    graphics::BitmapFile as_png(png, kAllFormats), as_jpeg(jpeg, kAllFormats);
    EXPECT_EQ(std::pair(as_png.Width(), as_png.Height()), std::pair(5, 3));
    EXPECT_EQ(std::pair(as_jpeg.Width(), as_jpeg.Height()), std::pair(4, 4));
    EXPECT_FALSE(as_png.RowsApart());
    const auto [message, detail] = refusal([&] {
        graphics::BitmapFile f(cut, kAllFormats);
        TBitmap b;
        b.LoadFromFile(f);
    });
    EXPECT_EQ(message, "PNG image is not valid");
    EXPECT_EQ(detail, "PNG file of 60 bytes ends before its picture does");
}

// As TBitmap.LoadSampledKeepsWhatTheStretchTakes for BMP files: a PNG or JPEG file loaded as a stretch
// over a smaller size keeps only what that stretch takes, and gives what the whole picture gives; of a
// turned JPEG, what it takes of the upright picture.
TEST(PictureFiles, LoadSampledKeepsWhatTheStretchTakes) {
    constexpr int kW = 37, kH = 23;
    const Bytes jpeg = bmpwrite::patterned_jpeg(kW, kH, 3);
    const struct {
        const char* name;
        Bytes file;
    } files[] = {
        {"PNG", bmpwrite::patterned_rgba_png(kW, kH, false)},
        {"PNG, interlaced", bmpwrite::patterned_rgba_png(kW, kH, true)},
        {"JPEG", jpeg},
        {"JPEG, orientation 3", bmpwrite::with_exif_orientation(jpeg, 3)},
        {"JPEG, orientation 6", bmpwrite::with_exif_orientation(jpeg, 6)},
        {"JPEG, orientation 7", bmpwrite::with_exif_orientation(jpeg, 7)},
    };
    const struct { int width, height; } sizes[] = {{5, 4}, {36, 22}, {10, 50}, {80, 7}, {1, 1}};
    const TempDir dir;
    const std::string path = dir.file("p");
    for (const auto& f : files) {
        bmpwrite::write_file(path, f.file);
        graphics::BitmapFile whole_file(path, kAllFormats);
        TBitmap whole;
        whole.LoadFromFile(whole_file);
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::string(f.name) + ", over " + std::to_string(size.width) + " x " +
                         std::to_string(size.height));
            graphics::BitmapFile opened(path, kAllFormats);
            TBitmap sampled;
            sampled.LoadSampled(opened, size.width, size.height);
            support::expect_sampled_as_stretch(sampled, whole, size.width, size.height);
        }
    }
}

// Rows that no part or stretch keeps are not decoded into pixels, but their data is still read and
// checked: a JPEG whose data ends early is refused whatever is kept of it, in a file of its own or
// embedded in a BMP file, in one scan or several.
TEST(PictureFiles, AJpegCutShortIsRefusedWhateverIsKept) {
    constexpr int kW = 16, kH = 96;
    for (const bool progressive : {false, true}) {
        bmpwrite::JpegPicture picture;
        picture.width = kW;
        picture.height = kH;
        picture.progressive = progressive;
        for (int i = 0; i < kW * kH * 3; ++i) picture.samples.push_back(static_cast<std::uint8_t>(i * 29 % 251));
        const Bytes whole = bmpwrite::jpeg_stream(picture);
        const std::size_t data = bmpwrite::jpeg_scan_offsets(whole).front();
        const Bytes cut = bmpwrite::jpeg_cut_with_end(whole, data + (whole.size() - data) * 3 / 5);
        const struct {
            const char* name;
            Bytes file;
        } files[] = {
            {"file", cut},
            {"embedded", bmpwrite::write_bmp(bmpwrite::embedded_picture(bmpwrite::BI_JPEG, kW, kH, cut))},
        };
        for (const auto& f : files) {
            SCOPED_TRACE(std::string(f.name) + (progressive ? ", progressive" : ", one scan"));
            bmp::MemorySource source(f.file);
            const bmp::StoredPicture stored(source, bmp::kMaxPictureBytes, bmp::Inputs::bmp_png_jpeg);
            ASSERT_TRUE(stored.ok()) << stored.error();
            EXPECT_FALSE(stored.decode().ok());
            EXPECT_FALSE(stored.decode(graphics::PartOf{0, 0, kW, 4, kW, kH}).ok()) << "the top rows";
            EXPECT_FALSE(stored.decode(graphics::PartOf{0, 20, kW, 8, kW, kH}).ok()) << "rows above the cut";
            EXPECT_FALSE(stored.decode_sampled(kW, 3).ok()) << "sampled";
        }
        bmp::MemorySource source(whole);
        const bmp::StoredPicture stored(source, bmp::kMaxPictureBytes, bmp::Inputs::bmp_png_jpeg);
        const bmp::DecodeResult all = stored.decode(), part = stored.decode(graphics::PartOf{0, 20, kW, 8, kW, kH});
        ASSERT_TRUE(all.ok() && part.ok()) << all.error << part.error;
        EXPECT_TRUE(
            std::equal(part.image.pixels.get(), part.image.pixels.get() + kW * 8, all.image.pixels.get() + kW * 20))
            << "the rows kept after rows skipped";
    }
}

// --- Files from real writers -----------------------------------------------------------------------

bool every_writer_required() {
    const char* value = std::getenv("KEYBLEND_OTHER_BUILDS");
    return value != nullptr && std::string(value) == "required";
}

int shell(const std::string& command) {
    return std::system(("sh -c " + support::quoted(command) + " >/dev/null 2>&1").c_str());
}

// The picture every writer is given, 13 x 7: varied colours with pure black among them, and alpha from 0
// to 255 (fully transparent, partly and opaque pixels), or only 0 and 255 for the writers' palettes.
constexpr int kWidth = 13, kHeight = 7;
Bytes source_rgba(bool binary_alpha) {
    Bytes rgba;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int i = y * kWidth + x;
            const bool black = (x + 2 * y) % 5 == 3;
            rgba.push_back(static_cast<std::uint8_t>(black ? 0 : (x * 73 + y * 151 + 29) % 256));
            rgba.push_back(static_cast<std::uint8_t>(black ? 0 : (x * 37 + y * 89 + 200) % 256));
            rgba.push_back(static_cast<std::uint8_t>(black ? 0 : (x * 11 + y * 199 + 97) % 256));
            const int alpha = binary_alpha ? (i % 3 == 0 ? 0 : 255) : (i * 255 + 45) / 90;
            rgba.push_back(static_cast<std::uint8_t>(alpha));
        }
    }
    return rgba;
}

// The writers' inputs in a folder: rgba.pam, binary.pam (alpha 0 or 255), rgb.ppm, raw RGBA bytes, and
// at 16 bits a sample (no value a multiple of 257 would make 8 bits) rgba16.pam and grey16.pgm.
void write_sources(const TempDir& dir) {
    std::string header16 = "P7\nWIDTH 13\nHEIGHT 7\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    Bytes rgba16(header16.begin(), header16.end());
    header16 = "P5\n13 7\n65535\n";
    Bytes grey16(header16.begin(), header16.end());
    const auto be16 = [](Bytes& out, unsigned v) {
        out.insert(out.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
    };
    for (unsigned i = 0; i < kWidth * kHeight; ++i) {
        for (const unsigned v : {i * 4099 % 65536, (i * 1237 + 7) % 65536, i * 313 % 65536, i * 65535 / 90})
            be16(rgba16, v);
        be16(grey16, (i * 4099 + 11) % 65536);
    }
    bmpwrite::write_file(dir.file("rgba16.pam"), rgba16);
    bmpwrite::write_file(dir.file("grey16.pgm"), grey16);
    const std::string size = "WIDTH " + std::to_string(kWidth) + "\nHEIGHT " + std::to_string(kHeight) + "\n";
    for (const bool binary : {false, true}) {
        const Bytes rgba = source_rgba(binary);
        const std::string header = "P7\n" + size + "DEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
        Bytes pam(header.begin(), header.end());
        pam.insert(pam.end(), rgba.begin(), rgba.end());
        bmpwrite::write_file(dir.file(binary ? "binary.pam" : "rgba.pam"), pam);
        if (binary) continue;
        bmpwrite::write_file(dir.file("rgba.raw"), rgba);
        const std::string ppm_header = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
        Bytes ppm(ppm_header.begin(), ppm_header.end());
        for (std::size_t i = 0; i < rgba.size(); ++i) {
            if (i % 4 != 3) ppm.push_back(rgba[i]);
        }
        bmpwrite::write_file(dir.file("rgb.ppm"), ppm);
    }
}

// A PAM file's samples, as netpbm's pngtopam writes them.
struct Pam {
    int width = 0, height = 0, depth = 0;
    unsigned maxval = 0;
    std::vector<unsigned> samples;
};

Pam read_pam(const Bytes& bytes) {
    Pam pam;
    const std::string text(bytes.begin(), bytes.end());
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) return {};
        std::istringstream line(text.substr(at, end - at));
        at = end + 1;
        std::string key;
        line >> key;
        if (key == "WIDTH") line >> pam.width;
        if (key == "HEIGHT") line >> pam.height;
        if (key == "DEPTH") line >> pam.depth;
        if (key == "MAXVAL") line >> pam.maxval;
        if (key == "ENDHDR") break;
    }
    const std::size_t wide = pam.maxval > 255 ? 2 : 1;
    for (; at + wide <= bytes.size(); at += wide) {
        pam.samples.push_back(wide == 1 ? bytes[at] : unsigned{bytes[at]} << 8 | bytes[at + 1]);
    }
    return pam;
}

// What the decoder must give for a PNG file, from another reader's samples (netpbm's, alpha always
// there): 8 bits rounded from the stored depth; colour times alpha, with alpha in the fourth byte,
// where the file has transparency (an alpha channel or tRNS), else the fourth byte 0.
Words expected_png(const Bytes& png, const Pam& pam) {
    const bool alpha_channel = (png.at(25) & 4) != 0;
    const std::string text(png.begin(), png.end());
    const bool transparency = alpha_channel || text.find("tRNS") != std::string::npos;
    const auto eight = [&](unsigned v) { return (v * 255 + pam.maxval / 2) / pam.maxval; };
    Words words;
    const auto depth = static_cast<std::size_t>(pam.depth);
    for (std::size_t i = 0; i + depth <= pam.samples.size(); i += depth) {
        const unsigned* s = pam.samples.data() + i;
        unsigned r = eight(s[0]), g = eight(s[depth == 2 ? 0 : 1]), b = eight(s[depth == 2 ? 0 : 2]);
        const unsigned a = eight(s[depth - 1]);
        if (!transparency) {
            words.push_back(r << 16 | g << 8 | b);
            continue;
        }
        r = (r * a + 127) / 255, g = (g * a + 127) / 255, b = (b * a + 127) / 255;
        words.push_back(a << 24 | r << 16 | g << 8 | b);
    }
    return words;
}

// What the decoder must give for a JPEG file: libjpeg's own decode with the same settings, to RGB; four
// inks (stored as 255 - ink under Adobe's marker) as white less each ink and black.
Words expected_jpeg(const Bytes& jpeg) {
    const std::string text(jpeg.begin(), jpeg.end());
    const std::size_t sof = text.find("\xFF\xC0") != std::string::npos ? text.find("\xFF\xC0") : text.find("\xFF\xC2");
    if (sof == std::string::npos || jpeg.at(sof + 9) != 4) return bmpwrite::jpeg_default_decode(jpeg);
    const bool adobe = text.find("Adobe") != std::string::npos;
    Words words;
    for (const std::uint32_t inks : bmpwrite::jpeg_decode_inks(jpeg)) {
        const std::uint32_t left = adobe ? inks : ~inks;
        const std::uint32_t k = left & 0xFF;
        const auto times_k = [&](std::uint32_t c) { return ((c & 0xFF) * k + 127) / 255; };
        words.push_back(times_k(left >> 24) << 16 | times_k(left >> 16) << 8 | times_k(left >> 8));
    }
    return words;
}

struct Written {
    const char* writer;
    const char* what;      // the kind of file, as the writer was asked for it
    const char* command;   // run in the sources' folder, writing `out`
    int colour_type = -1;  // a PNG's, as its header must say; -1 for a JPEG
    bool interlaced_or_progressive = false;
    int bit_depth = 8;  // a PNG's
};

// Each writer by the command that tells whether it is there, and what to install where it is not.
const std::map<std::string, std::pair<std::string, std::string>> kWriterPrograms = {
    {"ImageMagick 6", {"command -v convert-im6.q16", "imagemagick-6.q16"}},
    {"GraphicsMagick", {"command -v gm", "graphicsmagick"}},
    {"netpbm", {"command -v pnmtopng && command -v pnmtojpeg && command -v pngtopam", "netpbm"}},
    {"Pillow", {"/usr/bin/python3 -c 'import PIL'", "python3-pil"}},
    {"ffmpeg", {"command -v ffmpeg", "ffmpeg"}},
};

#define PIL "/usr/bin/python3 -c 'import sys; from PIL import Image; "
#define PIL_SOURCE "i = Image.frombytes(\"RGBA\", (13, 7), open(\"rgba.raw\", \"rb\").read()); "
#define FFMPEG "ffmpeg -nostdin -v error -f rawvideo -pix_fmt rgba -s 13x7 -i rgba.raw "

const Written kWritten[] = {
    {"ImageMagick 6", "PNG, RGB", "convert-im6.q16 rgb.ppm PNG24:out", 2},
    {"ImageMagick 6", "PNG, RGBA", "convert-im6.q16 rgba.pam PNG32:out", 6},
    {"ImageMagick 6", "PNG, RGBA, interlaced", "convert-im6.q16 rgba.pam -interlace PNG PNG32:out", 6, true},
    {"ImageMagick 6", "PNG, RGBA, 16 bits", "convert-im6.q16 rgba16.pam PNG64:out", 6, false, 16},
    {"ImageMagick 6", "PNG, palette", "convert-im6.q16 rgb.ppm -colors 16 PNG8:out", 3, false, -1},
    {"ImageMagick 6", "PNG, palette with tRNS", "convert-im6.q16 binary.pam PNG8:out", 3, false, -1},
    {"ImageMagick 6", "PNG, grey", "convert-im6.q16 rgb.ppm -colorspace Gray -depth 8 PNG:out", 0, false, -1},
    {"ImageMagick 6", "PNG, grey and alpha", "convert-im6.q16 rgba.pam -colorspace Gray -depth 8 PNG:out", 4},
    {"ImageMagick 6", "JPEG, baseline", "convert-im6.q16 rgb.ppm -quality 85 JPEG:out"},
    {"ImageMagick 6", "JPEG, progressive", "convert-im6.q16 rgb.ppm -interlace JPEG JPEG:out", -1, true},
    {"ImageMagick 6", "JPEG, grey", "convert-im6.q16 rgb.ppm -colorspace Gray JPEG:out"},
    {"ImageMagick 6", "JPEG, CMYK", "convert-im6.q16 rgb.ppm -colorspace CMYK JPEG:out"},
    {"GraphicsMagick", "PNG, RGBA", "gm convert rgba.pam PNG32:out", 6},
    {"GraphicsMagick", "PNG, RGBA, 16 bits, interlaced", "gm convert rgba16.pam -interlace Line PNG:out", 6, true, 16},
    {"GraphicsMagick", "JPEG, progressive", "gm convert rgb.ppm -interlace Line JPEG:out", -1, true},
    {"netpbm", "PNG, RGB", "pnmtopng -force rgb.ppm > out", 2},
    {"netpbm", "PNG, palette with tRNS", "pnmtopng -transparent =rgb:00/00/00 rgb.ppm > out", 3, false, -1},
    {"netpbm", "PNG, RGB, interlaced", "pnmtopng -force -interlace rgb.ppm > out", 2, true},
    {"netpbm", "PNG, grey, 16 bits", "pnmtopng grey16.pgm > out", 0, false, 16},
    {"netpbm", "JPEG, baseline", "pnmtojpeg rgb.ppm > out"},
    {"netpbm", "JPEG, grey", "ppmtopgm rgb.ppm | pnmtojpeg > out"},
    {"netpbm", "JPEG, progressive", "pnmtojpeg --progressive rgb.ppm > out", -1, true},
    {"Pillow", "PNG, grey", PIL PIL_SOURCE "i.convert(\"L\").save(\"out\", \"PNG\")'", 0},
    {"Pillow", "PNG, grey and alpha", PIL PIL_SOURCE "i.convert(\"LA\").save(\"out\", \"PNG\")'", 4},
    {"Pillow", "PNG, palette with tRNS",
     PIL PIL_SOURCE "p = i.convert(\"RGB\").quantize(colors=8); p.info[\"transparency\"] = 0; p.save(\"out\", \"PNG\", "
                    "transparency=0)'",
     3, false, -1},
    {"Pillow", "PNG, RGBA", PIL PIL_SOURCE "i.save(\"out\", \"PNG\")'", 6},
    {"Pillow", "PNG, grey, 16 bits", PIL "Image.open(\"grey16.pgm\").save(\"out\", \"PNG\")'", 0, false, 16},
    {"Pillow", "JPEG, baseline", PIL PIL_SOURCE "i.convert(\"RGB\").save(\"out\", \"JPEG\", quality=80)'"},
    {"Pillow", "JPEG, progressive", PIL PIL_SOURCE "i.convert(\"RGB\").save(\"out\", \"JPEG\", progressive=True)'", -1,
     true},
    {"Pillow", "JPEG, CMYK", PIL PIL_SOURCE "i.convert(\"CMYK\").save(\"out\", \"JPEG\")'"},
    {"ffmpeg", "PNG, RGBA, 16 bits", FFMPEG "-pix_fmt rgba64be -f image2 -c:v png out", 6, false, 16},
    {"ffmpeg", "PNG, grey, 16 bits", "ffmpeg -nostdin -v error -i grey16.pgm -pix_fmt gray16be -f image2 -c:v png out",
     0, false, 16},
    {"ffmpeg", "PNG, grey and alpha", FFMPEG "-pix_fmt ya8 -f image2 -c:v png out", 4},
    {"ffmpeg", "PNG, palette", FFMPEG "-pix_fmt pal8 -f image2 -c:v png out", 3, false, -1},
    {"ffmpeg", "JPEG, baseline", FFMPEG "-pix_fmt yuvj444p -f image2 -c:v mjpeg out"},
};

// Empty when the file decodes to what the other reader sees; otherwise what differs.
std::string check_written(const TempDir& dir, const Written& w) {
    const Bytes file = support::file_bytes(dir.file("out"));
    const bool png = w.colour_type >= 0;
    if (png) {
        if (file.size() < 33 || file[25] != w.colour_type)
            return "not a PNG of colour type " + std::to_string(w.colour_type);
        if ((file[28] != 0) != w.interlaced_or_progressive) return "interlaced or not, not as asked";
        if (w.bit_depth > 0 && file[24] != w.bit_depth) return "bit depth " + std::to_string(file[24]);
    } else {
        const std::string text(file.begin(), file.end());
        if (text.find("\xFF\xC2") != std::string::npos) {
            if (!w.interlaced_or_progressive) return "progressive, not as asked";
        } else if (w.interlaced_or_progressive) {
            return "not progressive";
        }
    }
    const bmp::DecodeResult decoded = decode_file(file);
    if (!decoded.ok()) return "refused: " + decoded.error;
    if (decoded.image.width != kWidth || decoded.image.height != kHeight) return "decoded at another size";
    Words expected;
    if (png) {
        if (shell("cd " + support::quoted(dir.path()) + " && pngtopam -alphapam out > out.pam") != 0)
            return "pngtopam failed";
        expected = expected_png(file, read_pam(support::file_bytes(dir.file("out.pam"))));
    } else {
        expected = expected_jpeg(file);
    }
    const Words got = words_of(decoded.image);
    if (got.size() != expected.size()) return "another reader sees " + std::to_string(expected.size()) + " pixels";
    std::size_t differing = 0, first = 0;
    for (std::size_t i = got.size(); i-- > 0;) {
        if (got[i] != expected[i]) ++differing, first = i;
    }
    if (differing == 0) return {};
    std::ostringstream out;
    out << differing << " pixels differ; first at " << first % kWidth << "," << first / kWidth << ": " << std::hex
        << got[first] << ", another reader sees " << expected[first];
    return out.str();
}

class WrittenPictures : public testing::TestWithParam<std::string> {};

TEST_P(WrittenPictures, DecodeToWhatAnotherReaderSees) {
    const std::string& writer = GetParam();
    const auto& [probe, package] = kWriterPrograms.at(writer);
    // PNG files are checked against netpbm's reader.
    if (shell(probe) != 0 || shell("command -v pngtopam") != 0) {
        const std::string why =
            writer + " or netpbm's pngtopam is missing; install the Debian packages " + package + " and netpbm";
        if (every_writer_required()) FAIL() << why;
        GTEST_SKIP() << why;
    }
    const TempDir dir("keyblend pictures");
    write_sources(dir);
    int files = 0;
    for (const Written& w : kWritten) {
        if (w.writer != writer) continue;
        ++files;
        std::filesystem::remove(dir.file("out"));
        if (shell("cd " + support::quoted(dir.path()) + " && " + w.command) != 0) {
            ADD_FAILURE() << w.what << ": the writer failed: " << w.command;
            continue;
        }
        const std::string why = check_written(dir, w);
        EXPECT_TRUE(why.empty()) << w.what << ": " << why;
    }
    EXPECT_GT(files, 0);
}

INSTANTIATE_TEST_SUITE_P(Writers, WrittenPictures,
                         testing::Values("ImageMagick 6", "GraphicsMagick", "netpbm", "Pillow", "ffmpeg"),
                         [](const testing::TestParamInfo<std::string>& writer) {
                             std::string name = writer.param;
                             std::erase(name, ' ');
                             return name;
                         });

}  // namespace
