// keyblend-compose's JPEG output: what libjpeg and Pillow read back is the composition within the loss
// the quality asks for, written band by band to the same bytes whatever the number of threads; the
// quality option and the format's limits say what is wrong in one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/ComposeCommand.h"
#include "tests/support/TempDir.h"
#include "tools/bmpwrite/BmpWriter.h"
#include "tools/bmpwrite/EmbeddedStreams.h"

namespace {

using namespace compose_test;

// A photo-like picture: a sky-like gradient, soft discs and a fine texture, as a camera's picture is
// smooth at most places and detailed at some.
Pixels photo_like(int width, int height) {
    Pixels rgb;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
            double r = 60 + 90 * v, g = 110 + 60 * v, b = 220 - 70 * v;
            for (int k = 0; k < 5; ++k) {
                const double cx = 0.15 + 0.18 * k, cy = 0.3 + 0.1 * (k % 3), d = std::hypot(u - cx, v - cy);
                const double w = std::exp(-d * d * 60.0);
                r += w * (k * 40 - 60), g += w * (80 - k * 30), b += w * (k % 2 ? -70 : 30);
            }
            const double grain = 6 * std::sin(x * 0.9) * std::sin(y * 0.7);
            const auto channel = [&](double c) {
                return static_cast<std::uint32_t>(std::clamp(c + grain, 1.0, 255.0));
            };
            rgb.push_back(channel(r) << 16 | channel(g) << 8 | channel(b));
        }
    }
    return rgb;
}

// Peak signal to noise ratio of `b` against `a` (0x00RRGGBB pixels), in decibels.
double psnr(const Pixels& a, const Pixels& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double squares = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (const int shift : {0, 8, 16}) {
            const double d = static_cast<double>(a[i] >> shift & 0xFF) - static_cast<double>(b[i] >> shift & 0xFF);
            squares += d * d;
        }
    }
    const double mean = squares / (3.0 * static_cast<double>(a.size()));
    return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

Pixels bmp_pixels(const std::string& path) {
    int width = 0, height = 0;
    return pixels_of(read_file(path), width, height);
}

Pixels jpeg_pixels(const std::string& path) {
    const std::string bytes = read_file(path);
    return bmpwrite::jpeg_default_decode(Bytes(bytes.begin(), bytes.end()));
}

// Pillow's reading of `jpeg` against the BMP `reference`, as Pillow computes the PSNR; -1 where Pillow
// cannot be run.
double pillow_psnr(const support::TempDir& folder, const std::string& jpeg, const std::string& reference) {
    const std::string script = R"(
import math, sys
from PIL import Image
a = Image.open(sys.argv[1]).convert("RGB").tobytes()
b = Image.open(sys.argv[2]).convert("RGB").tobytes()
if len(a) != len(b): print(0); sys.exit()
mse = sum((x - y) * (x - y) for x, y in zip(a, b)) / len(a)
print(99 if mse == 0 else 10 * math.log10(255 * 255 / mse))
)";
    std::ofstream(folder.file("psnr.py")) << script;
    const std::string command = "/usr/bin/python3 " + quoted(folder.file("psnr.py")) + " " + quoted(reference) + " " +
                                quoted(jpeg) + " >" + quoted(folder.file("pillow.txt")) + " 2>/dev/null";
    if (std::system(("sh -c " + quoted(command)).c_str()) != 0) return -1;
    const std::string out = read_file(folder.file("pillow.txt"));
    return out.empty() ? -1 : std::stod(out);
}

struct Size {
    int width, height;
};

class ComposeJpegOutput : public ::testing::Test {
protected:
    void background(Size size) {
        bmpwrite::write_file(folder_.file("bg.bmp"),
                             bmpwrite::bmp24(size.width, size.height, photo_like(size.width, size.height)));
    }
    void SetUp() override { bmpwrite::write_file(folder_.file("logo.bmp"), bmpwrite::bmp24(7, 5, patterned(7, 5, 3))); }

    support::TempDir folder_{"keyblend jpeg"};
};

// At the default quality, 90, what libjpeg reads back is the composition within 40 dB, from a single
// pixel to a picture of many bands, and the same bytes on one thread and on two.
TEST_F(ComposeJpegOutput, ReadsBackAsTheCompositionOnAnyNumberOfThreads) {
    for (const Size size : {Size{1, 1}, Size{17, 9}, Size{640, 480}, Size{1501, 800}}) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        background(size);
        const Result bmp = run(folder_, "bg.bmp logo.bmp composed.bmp");
        ASSERT_EQ(bmp.status, 0) << bmp.err;
        std::string first;
        for (const char* threads : {"1", "2"}) {
            const Result jpeg =
                run(folder_, "bg.bmp logo.bmp out.jpg", std::string("export KEYBLEND_THREADS=") + threads);
            ASSERT_EQ(jpeg.status, 0) << jpeg.err;
            const std::string bytes = read_file(folder_.file("out.jpg"));
            if (first.empty()) first = bytes;
            EXPECT_EQ(bytes, first) << "on " << threads << " threads";
        }
        const Pixels composed = bmp_pixels(folder_.file("composed.bmp")), read = jpeg_pixels(folder_.file("out.jpg"));
        ASSERT_EQ(read.size(), composed.size());
        if (size.width * size.height >= 64 * 64) {  // a few pixels say little of the loss
            EXPECT_GT(psnr(composed, read), 40.0);
        }
    }
}

// Pillow reads it too, to the same picture; the quality moves the loss and the size the way it says,
// and .jpeg and --format jpeg name it as .jpg does.
TEST_F(ComposeJpegOutput, QualityAndNamesAsTheHelpSays) {
    background({640, 480});
    ASSERT_EQ(run(folder_, "bg.bmp logo.bmp composed.bmp").status, 0);
    struct Written {
        std::string arguments, file;
    };
    for (const Written& w : {Written{"bg.bmp logo.bmp q90.jpeg", "q90.jpeg"},
                             Written{"--format jpeg bg.bmp logo.bmp q90-named", "q90-named"},
                             Written{"--quality 30 bg.bmp logo.bmp q30.jpg", "q30.jpg"},
                             Written{"--quality=97 bg.bmp logo.bmp q97.JPG", "q97.JPG"}}) {
        const Result r = run(folder_, w.arguments);
        EXPECT_EQ(r.status, 0) << w.arguments << ": " << r.err;
    }
    const Pixels composed = bmp_pixels(folder_.file("composed.bmp"));
    EXPECT_EQ(read_file(folder_.file("q90.jpeg")), read_file(folder_.file("q90-named")));
    const double q30 = psnr(composed, jpeg_pixels(folder_.file("q30.jpg")));
    const double q90 = psnr(composed, jpeg_pixels(folder_.file("q90.jpeg")));
    const double q97 = psnr(composed, jpeg_pixels(folder_.file("q97.JPG")));
    EXPECT_LT(q30, q90);
    EXPECT_LT(q90, q97);
    EXPECT_GT(q90, 40.0);
    EXPECT_LT(fs::file_size(folder_.file("q30.jpg")), fs::file_size(folder_.file("q90.jpeg")));
    const double pillow = pillow_psnr(folder_, folder_.file("q90.jpeg"), folder_.file("composed.bmp"));
    if (pillow < 0) GTEST_SKIP() << "needs Pillow (python3-pil) for its reading";
    EXPECT_NEAR(pillow, q90, 0.5);
}

TEST_F(ComposeJpegOutput, TheBatchWritesJpgFiles) {
    background({33, 21});
    fs::create_directory(folder_.file("out"));
    const Result r = run(folder_, "--format jpeg --quality 95 --overlay logo.bmp --output-dir out bg.bmp");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(jpeg_pixels(folder_.file("out/bg.jpg")).size(), 33u * 21u);
}

TEST_F(ComposeJpegOutput, WrongQualityOrAPictureTooWideSaysSoInOneLine) {
    const struct {
        std::string arguments, message;
        int status;
    } cases[] = {
        {"--quality 0 bg.bmp logo.bmp o.jpg",
         "keyblend-compose: --quality takes a whole number from 1 to 100, not '0'\n", 2},
        {"--quality 101 bg.bmp logo.bmp o.jpg",
         "keyblend-compose: --quality takes a whole number from 1 to 100, not '101'\n", 2},
        {"--quality x bg.bmp logo.bmp o.jpg",
         "keyblend-compose: --quality takes a whole number from 1 to 100, not 'x'\n", 2},
        {"--quality 50 bg.bmp logo.bmp o.png", "keyblend-compose: --quality is for JPEG; the output is PNG\n", 2},
        {"--compression 5 bg.bmp logo.bmp o.jpg", "keyblend-compose: --compression is for PNG; the output is JPEG\n",
         2},
        {"wide.bmp logo.bmp o.jpg",
         "keyblend-compose: o.jpg: Cannot create file \"o.jpg\". JPEG holds at most 65500 pixels a side, and the "
         "picture is 65501 x 1.\n",
         1},
    };
    background({8, 8});
    bmpwrite::write_file(folder_.file("wide.bmp"), bmpwrite::bmp24(65501, 1, Pixels(65501, 0x123456)));
    for (const auto& c : cases) {
        const Result r = run(folder_, c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments;
        EXPECT_EQ(r.err.substr(0, r.err.find("Try '")), c.message) << c.arguments;
    }
    EXPECT_FALSE(fs::exists(folder_.file("o.jpg")));
    EXPECT_TRUE(hidden_files(folder_).empty());
}

}  // namespace
