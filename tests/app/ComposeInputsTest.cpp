// keyblend-compose's PNG and JPEG inputs: composed as the same streams wrapped in BMP files compose (a
// camera's JPEG upright, a logo's transparency kept), told apart by content, and refused in one line that
// names the file, in both forms alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/ComposeCommand.h"
#include "tests/support/TempDir.h"
#include "tools/bmpwrite/BmpWriter.h"
#include "tools/bmpwrite/EmbeddedStreams.h"
#include "tools/bmpwrite/ExifJpeg.h"

namespace {

using namespace compose_test;

Bytes camera_jpeg(int width, int height) {
    bmpwrite::JpegPicture jpeg;
    jpeg.width = width;
    jpeg.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            jpeg.samples.insert(jpeg.samples.end(), {static_cast<std::uint8_t>(x * 255 / width),
                                                     static_cast<std::uint8_t>(y * 255 / height),
                                                     static_cast<std::uint8_t>((x * 31 + y * 17) % 256)});
        }
    }
    return bmpwrite::jpeg_stream(jpeg);
}

// A logo with an alpha channel: fully transparent pixels (with a colour kept under them), partly
// transparent ones, opaque ones, opaque black among them.
Bytes logo_png(int width, int height) {
    bmpwrite::PngPicture png;
    png.width = width;
    png.height = height;
    png.colour_type = 6;
    for (int i = 0; i < width * height; ++i) {
        const auto alpha = static_cast<std::uint16_t>(i % 4 == 0 ? 0 : i % 4 == 1 ? 255 : i * 37 % 256);
        const bool black = i % 7 == 3;
        png.samples.insert(png.samples.end(), {static_cast<std::uint16_t>(black ? 0 : 200 + i % 50),
                                               static_cast<std::uint16_t>(black ? 0 : i * 13 % 256),
                                               static_cast<std::uint16_t>(black ? 0 : 90), alpha});
    }
    return bmpwrite::png_stream(png);
}

Pixels picture_in(const std::string& path, int& width, int& height) {
    return pixels_of(read_file(path), width, height);
}

// A camera's JPEG (EXIF orientation 1 to 8) under a PNG logo with alpha, wider than the background (only
// the columns the stretch takes are kept), composes as the same streams wrapped in BMP files do, the
// wrapped background turned upright first: from a file, from standard input and in the batch. The logo's
// file is named .bmp: its content says it is a PNG.
TEST(ComposeInputs, ACameraJpegUnderAPngLogoComposesAsTheStreamsWrappedInBmpFiles) {
    constexpr int kW = 23, kH = 14, kLogoW = 40, kLogoH = 9;
    const support::TempDir folder("keyblend inputs");
    const Bytes jpeg = camera_jpeg(kW, kH), logo = logo_png(kLogoW, kLogoH);
    bmpwrite::write_file(folder.file("logo.bmp"), logo);
    bmpwrite::write_file(folder.file("logo-wrapped.bmp"),
                         bmpwrite::write_bmp(bmpwrite::embedded_picture(bmpwrite::BI_PNG, kLogoW, kLogoH, logo)));
    const Bytes wrapped = bmpwrite::write_bmp(bmpwrite::embedded_picture(bmpwrite::BI_JPEG, kW, kH, jpeg));
    bmp::MemorySource wrapped_source(wrapped);
    const bmp::DecodeResult stored = bmp::decode(wrapped_source);
    ASSERT_TRUE(stored.ok()) << stored.error;
    const Pixels stored_pixels(stored.image.pixels.get(), stored.image.pixels.get() + kW * kH);

    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        bmpwrite::write_file(folder.file("photo.jpg"),
                             bmpwrite::with_exif_orientation(jpeg, static_cast<std::uint16_t>(orientation)));
        const auto [uw, uh] = bmpwrite::upright_size(orientation, kW, kH);
        bmpwrite::write_file(folder.file("upright.bmp"),
                             bmpwrite::bmp24(uw, uh, bmpwrite::upright(stored_pixels, orientation, kW, kH)));
        fs::remove_all(folder.file("batch"));
        fs::create_directory(folder.file("batch"));
        for (const char* run :
             {"upright.bmp logo-wrapped.bmp expected.png", "photo.jpg logo.bmp file.png",
              "- logo.bmp stdin.png < photo.jpg", "--overlay logo.bmp --output-dir batch photo.jpg"}) {
            const Result r = compose_test::run(folder, run);
            ASSERT_EQ(r.status, 0) << run << ": " << r.err;
        }
        int ew = 0, eh = 0;
        const Pixels expected = picture_in(folder.file("expected.png"), ew, eh);
        ASSERT_EQ(std::pair(ew, eh), std::pair(uw, uh));
        for (const char* output : {"file.png", "stdin.png", "batch/photo.png"}) {
            int w = 0, h = 0;
            EXPECT_EQ(picture_in(folder.file(output), w, h), expected) << output;
        }
    }
}

std::uint32_t crc32_of(const std::uint8_t* bytes, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// `png` declaring width x height in its header, its CRC made right again.
Bytes png_declaring(Bytes png, std::uint32_t width, std::uint32_t height) {
    for (int i = 0; i < 4; ++i) {
        png[16 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        png[20 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    const std::uint32_t crc = crc32_of(png.data() + 12, 17);
    for (int i = 0; i < 4; ++i) png[29 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    return png;
}

// A PNG cut short, a JPEG whose data ends early or is damaged, a PNG too large for the cap: one line
// naming the file, exit status 1, and no output written or changed, as background or overlay, in
// either form.
TEST(ComposeInputs, APictureThatCannotBeReadIsNamedInOneLineAndWritesNothing) {
    const support::TempDir folder("keyblend inputs");
    const Bytes png = logo_png(40, 30), jpeg = camera_jpeg(64, 48);
    const struct {
        const char* file;
        Bytes bytes;
        const char* text;
    } cases[] = {
        {"cut.png", Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() * 2 / 3)),
         "PNG image is not valid."},
        {"ends-early.jpg", bmpwrite::jpeg_cut_with_end(jpeg, jpeg.size() / 2), "JPEG image is not valid."},
        {"damaged.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x03, 0x99, 0x12, 0x34, 0xFF, 0xD9},
         "JPEG image is not valid."},
        {"huge.bmp", png_declaring(png, 40000, 20000), "PNG image is not valid."},
    };
    bmpwrite::write_file(folder.file("back.bmp"), bmpwrite::bmp24(9, 7, patterned(9, 7, 1)));
    bmpwrite::write_file(folder.file("over.bmp"), bmpwrite::bmp24(3, 2, patterned(3, 2, 2)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        bmpwrite::write_file(folder.file(c.file), c.bytes);
        const std::string file = c.file, line = "keyblend-compose: " + file + ": " + c.text + "\n";
        for (const std::string& run :
             {file + " over.bmp out.png", "back.bmp " + file + " out.png", "- over.bmp out.png < " + file,
              "--overlay over.bmp --output-dir batch " + file, "--overlay " + file + " --output-dir batch back.bmp"}) {
            const Result r = compose_test::run(folder, run, "printf old > out.png && rm -rf batch && mkdir batch");
            EXPECT_EQ(r.status, 1) << run;
            const bool from_stdin = run.starts_with("- ");
            EXPECT_EQ(r.err, from_stdin ? "keyblend-compose: standard input: " + std::string(c.text) + "\n" : line)
                << run;
            EXPECT_EQ(read_file(folder.file("out.png")), "old") << run;
            EXPECT_TRUE(fs::is_empty(folder.file("batch"))) << run;
        }
    }
}

}  // namespace
