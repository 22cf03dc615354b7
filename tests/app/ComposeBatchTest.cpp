// keyblend-compose for batches and pipelines: many backgrounds under one overlay, pictures from
// standard input, the format and PNG's compression by option, and the progress line on a terminal.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/ComposeCommand.h"
#include "tests/support/ReferenceComposition.h"
#include "tests/support/Shell.h"
#include "tests/support/TempDir.h"
#include "tools/bmpwrite/BmpFields.h"
#include "tools/bmpwrite/BmpWriter.h"
#include "tools/bmpwrite/Rows.h"

namespace {

using namespace compose_test;

struct Size {
    int width, height;
};

constexpr Size kOverlay{7, 5};

// A folder with over.bmp and the backgrounds b<i>.bmp, each its own size and pattern.
class ComposeBatch : public ::testing::Test {
protected:
    void SetUp() override {
        bmpwrite::write_file(folder_.file("over.bmp"),
                             bmpwrite::bmp24(kOverlay.width, kOverlay.height, overlay_pixels()));
        fs::create_directory(folder_.file("out"));
    }

    static Pixels overlay_pixels() { return patterned(kOverlay.width, kOverlay.height, 3); }

    void background(const std::string& name, Size size, int seed) {
        bmpwrite::write_file(folder_.file(name), bmpwrite::bmp24(size.width, size.height, pixels(size, seed)));
    }

    static Pixels pixels(Size size, int seed) { return patterned(size.width, size.height, seed); }

    // The composition of background `seed` at `size` under over.bmp, as the rules give it.
    static Pixels expected(Size size, int seed) {
        return support::reference_composition(size.width, size.height, pixels(size, seed), kOverlay.width,
                                              kOverlay.height, overlay_pixels());
    }

    // The picture in `file` below the folder, or empty when it is missing or unreadable.
    Pixels written(const std::string& file, Size size) const {
        int width = 0, height = 0;
        const Pixels rgb = pixels_of(read_file(folder_.file(file)), width, height);
        return width == size.width && height == size.height ? rgb : Pixels{};
    }

    support::TempDir folder_{"keyblend batch"};
};

// One bad file in the middle: the others are written, the bad one is named and has no output, and the
// exit status is 1; on one thread and on several alike.
TEST_F(ComposeBatch, WritesEveryGoodPictureAndNamesTheBadOne) {
    const std::vector<Size> sizes{{9, 6}, {4, 3}, {0, 0}, {13, 2}, {7, 5}};
    for (int i = 0; i < 5; ++i) {
        if (i == 2) {
            std::ofstream(folder_.file("b2.bmp")) << "not a picture";
        } else {
            background("b" + std::to_string(i) + ".bmp", sizes[static_cast<std::size_t>(i)], i);
        }
    }
    for (const char* threads : {"1", "2", "4"}) {
        fs::remove_all(folder_.file("out"));
        fs::create_directory(folder_.file("out"));
        const Result r = run(folder_, "--overlay over.bmp --output-dir out b0.bmp b1.bmp b2.bmp b3.bmp b4.bmp",
                             std::string("export KEYBLEND_THREADS=") + threads);
        EXPECT_EQ(r.status, 1) << threads;
        EXPECT_EQ(r.err, "keyblend-compose: b2.bmp: Bitmap image is not valid.\n") << threads;
        EXPECT_EQ(r.out, "");
        for (int i = 0; i < 5; ++i) {
            const std::string output = "out/b" + std::to_string(i) + ".png";
            if (i == 2) {
                EXPECT_FALSE(fs::exists(folder_.file(output)));
            } else {
                const Size size = sizes[static_cast<std::size_t>(i)];
                EXPECT_EQ(written(output, size), expected(size, i)) << output << " on " << threads << " threads";
            }
        }
    }
}

// Several pictures written at once, each replacing the output of an earlier batch (each under a hidden
// name of its own until it is complete): every one lands whole, with the mode that umask gives a new
// file, and nothing is left behind.
TEST_F(ComposeBatch, PicturesWrittenAtOnceReplaceTheirOutputsWhole) {
    std::string names;
    for (int i = 0; i < 40; ++i) {
        background("b" + std::to_string(i) + ".bmp", {3 + i % 5, 2 + i % 3}, i);
        names += " b" + std::to_string(i) + ".bmp";
    }
    for (int round = 0; round < 3; ++round) {
        const Result r =
            run(folder_, "--overlay over.bmp --output-dir out" + names, "umask 027 && export KEYBLEND_THREADS=4");
        ASSERT_EQ(r.status, 0) << "round " << round << ": " << r.err;
    }
    for (int i = 0; i < 40; ++i) {
        const std::string output = "out/b" + std::to_string(i) + ".png";
        const Size size{3 + i % 5, 2 + i % 3};
        EXPECT_EQ(written(output, size), expected(size, i)) << output;
        EXPECT_EQ(fs::status(folder_.file(output)).permissions(), fs::perms(0640)) << output;
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder_.file("out"))) {
        if (entry.path().filename().string()[0] == '.') left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{});
}

TEST_F(ComposeBatch, StopOnErrorWritesNothingAfterTheFailure) {
    background("b0.bmp", {5, 4}, 0);
    std::ofstream(folder_.file("b1.bmp")) << "not a picture";
    background("b2.bmp", {5, 4}, 2);
    const Result r = run(folder_, "--stop-on-error --overlay over.bmp --output-dir out b0.bmp b1.bmp b2.bmp",
                         "export KEYBLEND_THREADS=1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "keyblend-compose: b1.bmp: Bitmap image is not valid.\n");
    EXPECT_TRUE(fs::exists(folder_.file("out/b0.png")));
    EXPECT_FALSE(fs::exists(folder_.file("out/b2.png")));
}

// Output names: NAME.bmp gives NAME.png (or NAME.bmp with --format bmp), whatever its folder and case;
// a second background with the same NAME is not composed over the first one's output.
TEST_F(ComposeBatch, NamesOutputsAfterTheBackgroundsAndNeverWritesOneTwice) {
    fs::create_directory(folder_.file("a"));
    fs::create_directory(folder_.file("b"));
    background("a/x.bmp", {4, 4}, 1);
    background("b/x.bmp", {6, 2}, 2);
    background("Y.BMP", {3, 3}, 3);
    const Result png = run(folder_, "--overlay over.bmp --output-dir out a/x.bmp b/x.bmp Y.BMP");
    EXPECT_EQ(png.status, 1);
    EXPECT_EQ(png.err, "keyblend-compose: b/x.bmp: skipped: its output out/x.png is written from a/x.bmp\n");
    EXPECT_EQ(written("out/x.png", {4, 4}), expected({4, 4}, 1));
    EXPECT_EQ(written("out/Y.png", {3, 3}), expected({3, 3}, 3));

    const Result bmp = run(folder_, "--format bmp --overlay=over.bmp --output-dir=out Y.BMP");
    EXPECT_EQ(bmp.status, 0) << bmp.err;
    EXPECT_EQ(read_file(folder_.file("out/Y.bmp")).substr(0, 2), "BM");
    EXPECT_EQ(written("out/Y.bmp", {3, 3}), expected({3, 3}, 3));

    // As BMP into the pictures' own folder: an output that would be the picture, or the overlay.
    fs::copy_file(folder_.file("over.bmp"), folder_.file("a/logo.bmp"));
    background("b/logo.bmp", {5, 5}, 4);
    const std::string picture = read_file(folder_.file("a/x.bmp")), overlay = read_file(folder_.file("a/logo.bmp"));
    const Result own = run(folder_, "--format bmp --overlay a/logo.bmp --output-dir a a/x.bmp b/logo.bmp",
                           "export KEYBLEND_THREADS=1");
    EXPECT_EQ(own.status, 1);
    EXPECT_EQ(own.err,
              "keyblend-compose: a/x.bmp: skipped: its output a/x.bmp would replace the picture itself\n"
              "keyblend-compose: b/logo.bmp: skipped: its output a/logo.bmp would replace the overlay\n");
    EXPECT_EQ(read_file(folder_.file("a/x.bmp")), picture);
    EXPECT_EQ(read_file(folder_.file("a/logo.bmp")), overlay);
}

// Said once, of the overlay or the folder, before any background: also an overlay whose headers hold but
// whose embedded stream does not, which is read whole before the first background.
TEST_F(ComposeBatch, AnUnreadableOverlayOrFolderStopsTheBatchBeforeItStarts) {
    background("b0.bmp", {5, 4}, 0);
    background("b1.bmp", {3, 2}, 1);
    std::ofstream(folder_.file("junk.bmp")) << "not a picture";
    std::ofstream(folder_.file("file")) << "not a folder";
    bmpwrite::BmpFields broken;  // a PNG signature, then no chunk that holds
    broken.width = 40;
    broken.height = 30;
    broken.bit_count = 0;
    broken.compression = bmpwrite::BI_PNG;
    broken.pixel_data = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 1, 2, 3};
    bmpwrite::write_file(folder_.file("broken.bmp"), bmpwrite::write_bmp(broken));
    const struct {
        std::string arguments, message;
    } cases[] = {
        {"--overlay junk.bmp --output-dir out b0.bmp", "keyblend-compose: junk.bmp: Bitmap image is not valid.\n"},
        {"--overlay broken.bmp --output-dir out b0.bmp b1.bmp",
         "keyblend-compose: broken.bmp: Bitmap image is not valid.\n"},
        {"--overlay over.bmp --output-dir missing b0.bmp",
         "keyblend-compose: missing: Cannot write into folder \"missing\". No such file or directory.\n"},
        {"--overlay over.bmp --output-dir file b0.bmp",
         "keyblend-compose: file: Cannot write into folder \"file\". Not a directory.\n"},
    };
    for (const auto& c : cases) {
        const Result r = run(folder_, c.arguments);
        EXPECT_EQ(r.status, 1) << c.arguments;
        EXPECT_EQ(r.err, c.message) << c.arguments;
    }
    EXPECT_FALSE(fs::exists(folder_.file("out/b0.png")));
    EXPECT_FALSE(fs::exists(folder_.file("out/b1.png")));
}

// Either picture from standard input, from a file or a pipe (which cannot seek), in both forms.
TEST_F(ComposeBatch, ReadsAPictureFromStandardInput) {
    background("b0.bmp", {9, 6}, 0);
    const struct {
        std::string arguments, setup, output;
    } cases[] = {
        {"- over.bmp out/a.png < b0.bmp", "true", "out/a.png"},
        {"- over.bmp out/b.png < pipe", "mkfifo pipe && (cat b0.bmp >pipe &)", "out/b.png"},
        {"b0.bmp - out/c.png < pipe", "mkfifo pipe && (cat over.bmp >pipe &)", "out/c.png"},
        {"--overlay - --output-dir out b0.bmp < over.bmp", "true", "out/b0.png"},
    };
    for (const auto& c : cases) {
        const Result r = run(folder_, c.arguments, c.setup);
        fs::remove(folder_.file("pipe"));
        EXPECT_EQ(r.status, 0) << c.arguments << ": " << r.err;
        EXPECT_EQ(written(c.output, {9, 6}), expected({9, 6}, 0)) << c.arguments;
    }
}

// --format writes that format into any name: the null device, and a temporary name with no extension.
TEST_F(ComposeBatch, FormatOptionWritesIntoAnyName) {
    background("b0.bmp", {9, 6}, 0);
    const Result null = run(folder_, "--format png b0.bmp over.bmp /dev/null");
    EXPECT_EQ(null.status, 0) << null.err;
    EXPECT_EQ(null.err, "");

    std::ofstream(folder_.file("t"));  // as mktemp leaves it: empty, no extension
    const Result temporary = run(folder_, "--format BMP b0.bmp over.bmp t");
    EXPECT_EQ(temporary.status, 0) << temporary.err;
    EXPECT_EQ(read_file(folder_.file("t")).substr(0, 2), "BM");
    EXPECT_EQ(written("t", {9, 6}), expected({9, 6}, 0));

    const Result out = run(folder_, "--format=bmp b0.bmp over.bmp -");
    EXPECT_EQ(out.out.substr(0, 2), "BM");
}

// A background larger than a band (a band holds 2 MiB of pixels, 349 rows of 1501, on one thread and on
// two, where one composes the next band while the other writes) is composed and written band by band,
// in each output's own row order, stored either way up and as palette indices: the same pixels as the
// rules give.
TEST_F(ComposeBatch, LargePicturesAreComposedBandByBandAsAWhole) {
    constexpr Size kLarge{1501, 800};
    const Pixels rgb = pixels(kLarge, 7);
    std::vector<std::vector<std::uint8_t>> rows_24;
    std::vector<std::uint8_t> indices;
    Pixels palette_rgb;
    const Pixels palette{0x000000, 0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x800000, 0x008000,
                         0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0xFF0000, 0x00FF00, 0x0000FF};
    for (int y = 0; y < kLarge.height; ++y) {
        std::vector<std::uint8_t> row;
        for (int x = 0; x < kLarge.width; ++x) {
            const std::uint32_t p = rgb[static_cast<std::size_t>(y * kLarge.width + x)];
            for (const int shift : {0, 8, 16}) row.push_back(static_cast<std::uint8_t>(p >> shift));
            indices.push_back(static_cast<std::uint8_t>((x / 3 + y) % 16));
            palette_rgb.push_back(palette[indices.back()]);
        }
        rows_24.push_back(row);
    }
    bmpwrite::BmpFields top_down;
    top_down.width = kLarge.width;
    top_down.height = -kLarge.height;
    top_down.pixel_data = bmpwrite::pack_rows(rows_24, true);
    bmpwrite::BmpFields four_bit;
    four_bit.width = kLarge.width;
    four_bit.height = kLarge.height;
    four_bit.bit_count = 4;
    four_bit.palette = palette;
    four_bit.pixel_data = bmpwrite::pack_indexed(kLarge.width, kLarge.height, indices, 4);
    const struct {
        const char* storage;
        Bytes file;
        const Pixels& rgb;
    } cases[] = {
        {"24 bits, bottom-up", bmpwrite::bmp24(kLarge.width, kLarge.height, rgb), rgb},
        {"24 bits, top-down", bmpwrite::write_bmp(top_down), rgb},
        {"4-bit palette", bmpwrite::write_bmp(four_bit), palette_rgb},
    };
    for (const auto& c : cases) {
        bmpwrite::write_file(folder_.file("large.bmp"), c.file);
        const Pixels composed = support::reference_composition(kLarge.width, kLarge.height, c.rgb, kOverlay.width,
                                                               kOverlay.height, overlay_pixels());
        for (const char* threads : {"1", "2"}) {
            for (const char* output : {"out/large.png", "out/large.bmp"}) {
                const Result r = run(folder_, std::string("large.bmp over.bmp ") + output,
                                     std::string("export KEYBLEND_THREADS=") + threads);
                ASSERT_EQ(r.status, 0) << c.storage << " into " << output << " on " << threads << ": " << r.err;
                EXPECT_TRUE(written(output, kLarge) == composed)
                    << c.storage << " into " << output << " on " << threads;
            }
        }
    }
}

// Every level gives the same pixels; the highest a smaller file than none, the default what 1 gives.
TEST_F(ComposeBatch, CompressionTradesTimeForSizeOnly) {
    background("b0.bmp", {64, 48}, 0);
    std::vector<std::string> files;
    for (const char* level : {"0", "1", "9"}) {
        const Result r =
            run(folder_, std::string("--compression ") + level + " b0.bmp over.bmp out/l" + level + ".png");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(written(std::string("out/l") + level + ".png", {64, 48}), expected({64, 48}, 0)) << level;
        files.push_back(read_file(folder_.file(std::string("out/l") + level + ".png")));
    }
    ASSERT_EQ(run(folder_, "b0.bmp over.bmp out/default.png").status, 0);
    EXPECT_EQ(read_file(folder_.file("out/default.png")), files[1]);
    EXPECT_GT(files[0].size(), files[2].size());
}

// On a terminal (here a pseudo-terminal from script(1)) a batch of more than a few pictures shows
// one line of progress, rewritten in place and cleared at the end; a failure's message stands above
// it. Into a file the same batch writes only the failure.
TEST_F(ComposeBatch, ShowsOneProgressLineOnlyOnATerminal) {
    std::string names;
    for (int i = 0; i < 6; ++i) {
        background("b" + std::to_string(i) + ".bmp", {5, 4}, i);
        names += " b" + std::to_string(i) + ".bmp";
    }
    std::ofstream(folder_.file("b3.bmp")) << "not a picture";
    const std::string batch = quoted(KEYBLEND_COMPOSE) + " --overlay over.bmp --output-dir out" + names;
    const std::string on_terminal = "cd " + quoted(folder_.path()) + " && KEYBLEND_THREADS=1 script -q -e -c " +
                                    quoted(batch) + " /dev/null </dev/null >typescript";
    ASSERT_EQ(std::system(("sh -c " + quoted(on_terminal)).c_str()), 1 << 8);
    const std::string shown = read_file(folder_.file("typescript"));
    EXPECT_NE(shown.find("keyblend-compose: b3.bmp: Bitmap image is not valid.\r\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\r\033[Kkeyblend-compose: 6/6 pictures, 1 failed, "), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K") << "cleared at the end: " << shown;

    const Result file = run(folder_, "--overlay over.bmp --output-dir out" + names);
    EXPECT_EQ(file.err, "keyblend-compose: b3.bmp: Bitmap image is not valid.\n");
}

}  // namespace
