// keyblend-compose as a script runs it: its pictures against the composition worked out from the rules,
// in every output form; its messages and exit codes; and an OUTPUT that is never left half written.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <png.h>

#include <chrono>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "keyblend/Version.h"
#include "tests/app/ComposeCommand.h"
#include "tests/support/ReferenceComposition.h"
#include "tests/support/Shell.h"
#include "tests/support/TempDir.h"
#include "tools/bmpwrite/BmpFields.h"
#include "tools/bmpwrite/BmpWriter.h"
#include "tools/bmpwrite/Encoders.h"
#include "tools/bmpwrite/Rows.h"

namespace {

using namespace compose_test;
using namespace std::chrono_literals;

struct Pair {
    const char* name;
    int background_width, background_height;
    int overlay_width, overlay_height;
    Bytes overlay_file;
    Pixels overlay_words;  // what the overlay loads as: the reference keys these
};

Pair stored_24(const char* name, int bw, int bh, int ow, int oh) {
    const Pixels rgb = patterned(ow, oh, 3);
    return {name, bw, bh, ow, oh, bmpwrite::bmp24(ow, oh, rgb), rgb};
}

void PrintTo(const Pair& pair, std::ostream* out) { *out << pair.name; }

// RLE8 as ImageMagick writes it: runs that cover each row's padding, past the row's end.
Pair rle8_over_padding() {
    const Pixels palette{0x000000, 0x3366CC, 0xF0F0F0, 0x000001};
    std::vector<std::uint8_t> indices;
    Pixels words;
    for (int i = 0; i < 5 * 3; ++i) {
        indices.push_back(static_cast<std::uint8_t>(i / 2 % 4));
        words.push_back(palette[static_cast<std::size_t>(i / 2 % 4)]);
    }
    bmpwrite::BmpFields fields;
    fields.width = 5;
    fields.height = 3;
    fields.bit_count = 8;
    fields.compression = bmpwrite::BI_RLE8;
    fields.palette = palette;
    fields.pixel_data = bmpwrite::rle8_over_padding(5, 3, indices);
    return {"Rle8OverThePadding", 11, 7, 5, 3, bmpwrite::write_bmp(fields), words};
}

std::vector<Pair> pairs() {
    std::vector<Pair> all{
        stored_24("ScaledUp", 29, 17, 7, 5),
        stored_24("ScaledDown", 9, 6, 31, 23),
        stored_24("SameSize", 12, 8, 12, 8),
        stored_24("UpAcrossDownAlong", 40, 3, 6, 11),
        stored_24("RowsLongerThanTheBmpWritersChunk", 100003, 2, 7, 5),  // 300 KB a row: written in pieces
    };
    {  // 32 bits: black with 0 in the fourth byte is transparent, black with 255 there covers.
        Pixels argb = patterned(6, 4, 5);
        argb[0] = 0xFF000000u;
        Pixels words = argb;
        all.push_back({"ThirtyTwoBits", 17, 11, 6, 4, bmpwrite::bmp32(6, 4, argb), words});
    }
    {  // A palette of four colours, black among them.
        const Pixels palette{0x000000, 0x3366CC, 0xF0F0F0, 0x000001};
        std::vector<std::uint8_t> indices;
        Pixels words;
        for (int i = 0; i < 5 * 3; ++i) {
            indices.push_back(static_cast<std::uint8_t>(i * 7 % 4));
            words.push_back(palette[static_cast<std::size_t>(i * 7 % 4)]);
        }
        bmpwrite::BmpFields fields;
        fields.width = 5;
        fields.height = 3;
        fields.bit_count = 8;
        fields.palette = palette;
        fields.pixel_data = bmpwrite::pack_indexed(5, 3, indices, 8);
        all.push_back({"EightBitPalette", 13, 10, 5, 3, bmpwrite::write_bmp(fields), words});
    }
    all.push_back(rle8_over_padding());
    {  // Run-length coded 24-bit pixels under an OS/2 header.
        const Pixels rgb = patterned(9, 4, 7);
        bmpwrite::BmpFields fields;
        fields.header_size = bmpwrite::kOs2HeaderSize;
        fields.width = 9;
        fields.height = 4;
        fields.compression = bmpwrite::BCA_RLE24;
        fields.pixel_data = bmpwrite::rle24(9, 4, rgb);
        all.push_back({"Os2Rle24", 20, 7, 9, 4, bmpwrite::write_bmp(fields), rgb});
    }
    return all;
}

class ComposeCommand : public ::testing::TestWithParam<Pair> {
protected:
    support::TempDir folder_{"keyblend compose"};  // a space in the path, as a home folder may have
};

TEST_P(ComposeCommand, WritesTheReferenceCompositionAsPngBmpAndToStandardOutput) {
    const Pair& pair = GetParam();
    const Pixels background = patterned(pair.background_width, pair.background_height, 1);
    bmpwrite::write_file(folder_.file("back.bmp"),
                         bmpwrite::bmp24(pair.background_width, pair.background_height, background));
    bmpwrite::write_file(folder_.file("over.bmp"), pair.overlay_file);
    const Pixels expected = support::reference_composition(pair.background_width, pair.background_height, background,
                                                           pair.overlay_width, pair.overlay_height, pair.overlay_words);

    for (const std::string output : {"out.png", "out.bmp", "OUT.PNG", "-"}) {
        const Result r = run(folder_, "back.bmp over.bmp " + output);
        ASSERT_EQ(r.status, 0) << output << ": " << r.err;
        EXPECT_EQ(r.err, "") << output;
        const std::string bytes = output == "-" ? r.out : read_file(folder_.file(output));
        if (output == "-") {
            EXPECT_EQ(bytes.substr(1, 3), "PNG");
        }
        if (output == "out.bmp") {
            EXPECT_EQ(bytes[28], 24) << "a 24-bit BMP";
            // Every byte, the rows' padding too, as the test-side writer stores the same pixels.
            const Bytes same = bmpwrite::bmp24(pair.background_width, pair.background_height, expected);
            EXPECT_EQ(bytes, std::string(same.begin(), same.end()));
        }
        int width = 0, height = 0;
        const Pixels written = pixels_of(bytes, width, height);
        EXPECT_EQ(width, pair.background_width) << output;
        EXPECT_EQ(height, pair.background_height) << output;
        EXPECT_EQ(written, expected) << output;
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, ComposeCommand, ::testing::ValuesIn(pairs()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The BMP file byte for byte: a file header and a 40-byte info header for a 24-bit picture stored
// bottom-up without compression at 72 dpi, then the rows from the bottom, B,G,R, each padded to 4 bytes.
TEST(ComposeCommandBmp, IsTheFixedHeadersAndTheRowsFromTheBottom) {
    support::TempDir folder("keyblend-compose-bmp");
    // One colour a row, so that their order shows; a black overlay is keyed out whole.
    Pixels background;
    for (const std::uint32_t colour : {0x010203u, 0x040506u, 0x070809u}) background.insert(background.end(), 5, colour);
    bmpwrite::write_file(folder.file("back.bmp"), bmpwrite::bmp24(5, 3, background));
    bmpwrite::write_file(folder.file("over.bmp"), bmpwrite::bmp24(1, 1, {0}));
    const Result r = run(folder, "back.bmp over.bmp out.bmp");
    ASSERT_EQ(r.status, 0) << r.err;

    // clang-format off
    Bytes expected = {'B', 'M', 102, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file size, reserved, pixel offset
                      40, 0, 0, 0, 5, 0, 0, 0, 3, 0, 0, 0, 1, 0, 24, 0,  // size, width, height, planes, bits
                      0, 0, 0, 0, 48, 0, 0, 0,                           // BI_RGB, pixel data size
                      0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0,                // 2835 pixels a metre both ways
                      0, 0, 0, 0, 0, 0, 0, 0};                           // colours used and important
    // clang-format on
    for (const Bytes& bgr : {Bytes{9, 8, 7}, Bytes{6, 5, 4}, Bytes{3, 2, 1}}) {
        for (int x = 0; x < 5; ++x) expected.insert(expected.end(), bgr.begin(), bgr.end());
        expected.push_back(0);  // 15 bytes of pixels, padded to 16
    }
    EXPECT_EQ(read_file(folder.file("out.bmp")), std::string(expected.begin(), expected.end()));
}

// An 8-bit RGB PNG file of any size libpng may write, its rows as 0x00RRGGBB (empty when unreadable).
// The simplified reader stops at libpng's default million pixels a side, so this one lifts the limit.
struct WidePng {
    png_uint_32 width = 0, height = 0;
    Pixels rgb;
};

// Reads into `png` (heap memory, so that nothing setjmp's frame holds changes between it and a longjmp).
void read_wide_png(std::FILE* file, WidePng* png_file) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
        png_read_info(png, info);
        png_file->width = png_get_image_width(png, info);
        png_file->height = png_get_image_height(png, info);
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB && png_get_bit_depth(png, info) == 8) {
            png_file->rgb.resize(std::size_t{png_file->width} * png_file->height);
            for (png_uint_32 y = 0; y < png_file->height; ++y) {
                std::uint32_t* out = png_file->rgb.data() + std::size_t{y} * png_file->width;
                png_read_row(png, reinterpret_cast<png_bytep>(out), nullptr);
                // Three bytes a pixel came in at the row's start: spread them out from the end.
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(out);
                for (std::size_t x = png_file->width; x-- > 0;) {
                    out[x] =
                        std::uint32_t{bytes[3 * x]} << 16 | std::uint32_t{bytes[3 * x + 1]} << 8 | bytes[3 * x + 2];
                }
            }
        }
    } else {
        png_file->rgb.clear();
    }
    png_destroy_read_struct(&png, &info, nullptr);
}

WidePng wide_png(const std::string& path) {
    WidePng decoded;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        const auto read = std::make_unique<WidePng>();
        read_wide_png(file, read.get());
        std::fclose(file);
        decoded = std::move(*read);
    }
    return decoded;
}

// A picture wider or taller than libpng's default limit of a million pixels composes to PNG as it does
// to BMP: PNG's own limit is far beyond what the decoder accepts.
TEST(ComposeCommandPng, AsWideOrTallAsThePictureIs) {
    support::TempDir folder("keyblend-compose-wide");
    bmpwrite::write_file(folder.file("over.bmp"), bmpwrite::bmp24(1, 1, {0}));  // transparent: the background shows
    for (const auto& [width, height] : {std::pair{1000001, 1}, std::pair{1, 1000001}}) {
        const Pixels background = patterned(width, height, 4);
        bmpwrite::write_file(folder.file("back.bmp"), bmpwrite::bmp24(width, height, background));
        const Result r = run(folder, "back.bmp over.bmp out.png");
        ASSERT_EQ(r.status, 0) << r.err;
        const WidePng out = wide_png(folder.file("out.png"));
        EXPECT_TRUE(out.rgb == background) << width << " x " << height;
        EXPECT_EQ(out.width, static_cast<png_uint_32>(width));
        EXPECT_EQ(out.height, static_cast<png_uint_32>(height));
    }
}

// Every level writes the same file whatever the thread count, and Pillow reads it as the composition,
// on a picture of several bands (and of several compressed pieces in each).
TEST(ComposeCommandPng, SameFileOnAnyThreadsAndPillowReadsTheComposition) {
    const char* python = "/usr/bin/python3";
    if (std::system((std::string(python) + " -c 'import PIL' 2>/dev/null").c_str()) != 0) {
        const char* required = std::getenv("KEYBLEND_OTHER_BUILDS");
        if (required != nullptr && std::string(required) == "required") FAIL() << "Pillow is missing (python3-pil)";
        GTEST_SKIP() << "Pillow is missing; install the Debian package python3-pil";
    }
    support::TempDir folder("keyblend-compose-png-threads");
    constexpr int kWidth = 700, kHeight = 2500;  // 7 MB at 32 bits: bands of 2 MiB a thread
    const Pixels background = patterned(kWidth, kHeight, 3);
    const Pixels overlay = patterned(45, 31, 8);
    bmpwrite::write_file(folder.file("back.bmp"), bmpwrite::bmp24(kWidth, kHeight, background));
    bmpwrite::write_file(folder.file("over.bmp"), bmpwrite::bmp24(45, 31, overlay));
    const Pixels expected = support::reference_composition(kWidth, kHeight, background, 45, 31, overlay);
    std::string rgb;
    for (const std::uint32_t p : expected)
        rgb += {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
    const std::string pillow = std::string(python) +
                               " -c 'import sys; from PIL import Image; "
                               "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert(\"RGB\").tobytes())'";
    for (const int level : {0, 1, 6, 9}) {
        const std::string options = "--compression " + std::to_string(level) + " back.bmp over.bmp ";
        const Result one = run(folder, options + "one.png", "export KEYBLEND_THREADS=1");
        const Result two = run(folder, options + "two.png", "export KEYBLEND_THREADS=2");
        ASSERT_EQ(one.status, 0) << one.err;
        ASSERT_EQ(two.status, 0) << two.err;
        EXPECT_EQ(read_file(folder.file("one.png")), read_file(folder.file("two.png"))) << level;
        const std::string read = "cd " + quoted(folder.path()) + " && " + pillow + " two.png >two.rgb";
        ASSERT_EQ(std::system(("sh -c " + quoted(read)).c_str()), 0) << level;
        EXPECT_TRUE(read_file(folder.file("two.rgb")) == rgb) << level;
    }
}

// Without /proc (a chroot, a small container) the pictures are opened by name all the same and OUTPUT is
// written under a hidden name: the same files as with /proc, in either form, and nothing left behind.
// The command runs in a mount namespace of its own with an empty /proc.
TEST(ComposeCommandWithoutProc, WritesWhatItWritesWithIt) {
    const std::string namespace_of_its_own = "unshare --user --map-root-user --mount";
    if (std::system((namespace_of_its_own + " true 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "this system lets no process make a mount namespace (unshare failed), so /proc cannot be "
                        "hidden from the command";
    }
    const std::string without_proc = namespace_of_its_own + " sh -c 'mount -t tmpfs none /proc && exec \"$0\" \"$@\"' ";
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer reads its options from /proc and looks for leaks through it, so the command "
                    "built with it cannot run without /proc; the ThreadSanitizer build runs this test";
#endif
    support::TempDir folder("keyblend-compose-no-proc");
    bmpwrite::write_file(folder.file("back.bmp"), bmpwrite::bmp24(40, 30, patterned(40, 30, 1)));
    bmpwrite::write_file(folder.file("over.bmp"), bmpwrite::bmp24(7, 5, patterned(7, 5, 2)));
    fs::create_directory(folder.file("with"));
    fs::create_directory(folder.file("without"));
    for (const std::string output : {"out.png", "out.bmp"}) {
        ASSERT_EQ(run(folder, "back.bmp over.bmp with/" + output).status, 0);
        const Result r = run(folder, "back.bmp over.bmp without/" + output, "true", without_proc);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(folder.file("without/" + output)), read_file(folder.file("with/" + output))) << output;
    }
    const Result batch = run(folder, "--overlay over.bmp --output-dir without back.bmp", "true", without_proc);
    ASSERT_EQ(batch.status, 0) << batch.err;
    EXPECT_EQ(read_file(folder.file("without/back.png")), read_file(folder.file("with/out.png")));
    for (const char* sub : {"with", "without"}) {
        for (const auto& entry : fs::directory_iterator(folder.file(sub))) {
            EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path() << " left behind";
        }
    }
}

// Standard input is a stream: what does not start as a BMP file is refused after its first bytes, and
// of a picture only what its headers say it needs is read, whatever follows it. Each stream here stays
// open after what it gives (its writer sleeps on), so a command that read on to its end would never
// finish: each case waits for the command's exit, not for the stream's end.
TEST(ComposeCommandStandardInput, IsReadAsFarAsThePictureNeedsAndNoFurther) {
    support::TempDir folder("keyblend-compose-stream");
    bmpwrite::write_file(folder.file("back.bmp"), bmpwrite::bmp24(300, 200, patterned(300, 200, 1)));
    bmpwrite::write_file(folder.file("over.bmp"), bmpwrite::bmp24(7, 5, patterned(7, 5, 2)));
    ASSERT_EQ(run(folder, "back.bmp over.bmp expected.png").status, 0);
    // The background as PNG and JPEG files (under an overlay that covers nothing), and what each composes to.
    bmpwrite::write_file(folder.file("clear.bmp"), bmpwrite::bmp24(1, 1, {0}));
    ASSERT_EQ(run(folder, "back.bmp clear.bmp back.png").status, 0);
    ASSERT_EQ(run(folder, "back.bmp clear.bmp back.jpg").status, 0);
    ASSERT_EQ(run(folder, "back.jpg over.bmp expected-jpeg.png").status, 0);
    const struct {
        const char* name;
        std::string gives;  // what the stream gives before it waits, as shell commands
        std::string arguments;
        int status;
        std::string err;
        const char* expected = "expected.png";
    } cases[] = {
        {"no BMP", "printf XY", "- over.bmp out.png", 1,
         "keyblend-compose: standard input: Bitmap image is not valid.\n"},
        {"a background, then more", "cat back.bmp; printf more", "- over.bmp out.png", 0, ""},
        {"an overlay, then more", "cat over.bmp; head -c 100000 back.bmp", "back.bmp - out.png", 0, ""},
        {"a PNG background, then more", "cat back.png; head -c 100000 back.bmp", "- over.bmp out.png", 0, ""},
        {"a JPEG background, then more", "cat back.jpg; head -c 100000 back.bmp", "- over.bmp out.png", 0, "",
         "expected-jpeg.png"},
    };
    for (const auto& c : cases) {
        fs::remove(folder.file("out.png"));
        fs::remove(folder.file("status"));
        const std::string writer = "echo $$ >writer.pid; " + c.gives + "; exec sleep 300";
        const std::string command = "cd " + quoted(folder.path()) + " && (sh -c " + quoted(writer) + " | { " +
                                    quoted(KEYBLEND_COMPOSE) + " " + c.arguments +
                                    " 2>err; echo $? >status.part; mv status.part status; }) &";
        ASSERT_EQ(std::system(("sh -c " + quoted(command)).c_str()), 0);
        // However long the machine takes, the command ends by itself or it read on; a minute is far more
        // than any machine needs, and only a failure waits for it.
        for (int i = 0; i < 600 && !fs::exists(folder.file("status")); ++i) std::this_thread::sleep_for(100ms);
        [[maybe_unused]] const int killed =
            std::system(("kill $(cat " + quoted(folder.file("writer.pid")) + ") 2>/dev/null").c_str());
        ASSERT_TRUE(fs::exists(folder.file("status"))) << c.name << ": still reading a stream that holds no more";
        EXPECT_EQ(read_file(folder.file("status")), std::to_string(c.status) + "\n") << c.name;
        EXPECT_EQ(read_file(folder.file("err")), c.err) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(read_file(folder.file("out.png")), read_file(folder.file(c.expected))) << c.name;
        }
    }
}

TEST(ComposeCommandErrors, SayWhatIsWrongWithTheirExitCodeAndLeaveOutputAlone) {
    support::TempDir folder("keyblend-compose-errors");
    bmpwrite::write_file(folder.file("back.bmp"), bmpwrite::bmp24(4, 3, patterned(4, 3, 1)));
    bmpwrite::write_file(folder.file("over.bmp"), bmpwrite::bmp24(2, 2, patterned(2, 2, 2)));
    bmpwrite::BmpFields empty;  // no pixels wide: the blend refuses it with its parameter error
    empty.width = 0;
    bmpwrite::write_file(folder.file("empty.bmp"), bmpwrite::write_bmp(empty));
    std::ofstream(folder.file("junk.bmp")) << "not a picture";
    const std::string previous = "the previous output";
    std::ofstream(folder.file("old.png")) << previous;

    const struct {
        std::string arguments;
        int status;
        std::string message;  // the first line on standard error
    } cases[] = {
        {"missing.bmp over.bmp old.png", 1,
         "keyblend-compose: missing.bmp: Cannot open file \"missing.bmp\". No such file or directory."},
        {"back.bmp missing.bmp old.png", 1,
         "keyblend-compose: missing.bmp: Cannot open file \"missing.bmp\". No such file or directory."},
        {"junk.bmp over.bmp old.png", 1, "keyblend-compose: junk.bmp: Bitmap image is not valid."},
        {"back.bmp junk.bmp old.png", 1, "keyblend-compose: junk.bmp: Bitmap image is not valid."},
        {"empty.bmp over.bmp old.png", 1, "keyblend-compose: empty.bmp: blend failed: 87"},
        {"back.bmp empty.bmp old.png", 1, "keyblend-compose: empty.bmp: blend failed: 87"},
        {"back.bmp over.bmp no/such/folder/out.png", 1,
         "keyblend-compose: no/such/folder/out.png: Cannot create file \"no/such/folder/out.png\". No such file or "
         "directory."},
        {"- over.bmp old.png < junk.bmp", 1, "keyblend-compose: standard input: Bitmap image is not valid."},
        {"back.bmp over.bmp old.gif", 2,
         "keyblend-compose: cannot tell the format of \"old.gif\": name it .png, .bmp, .jpg or .jpeg or give --format "
         "(or - for "
         "PNG on standard output)"},
        {"back.bmp over.bmp", 2, "keyblend-compose: needs three files: BACKGROUND OVERLAY OUTPUT"},
        {"back.bmp over.bmp old.png extra.png", 2, "keyblend-compose: needs three files: BACKGROUND OVERLAY OUTPUT"},
        {"--frobnicate back.bmp over.bmp old.png", 2, "keyblend-compose: unknown option '--frobnicate'"},
        {"-x back.bmp over.bmp old.png", 2, "keyblend-compose: unknown option '-x'"},
        {"--format gif back.bmp over.bmp old.png", 2, "keyblend-compose: --format takes png|bmp|jpeg, not 'gif'"},
        {"back.bmp over.bmp old.png --format", 2, "keyblend-compose: option '--format' needs a value"},
        {"--compression=10 back.bmp over.bmp old.png", 2,
         "keyblend-compose: --compression takes a whole number from 0 to 9, not '10'"},
        {"--compression -1 back.bmp over.bmp old.png", 2,
         "keyblend-compose: --compression takes a whole number from 0 to 9, not '-1'"},
        {"--compression 9 back.bmp over.bmp old.bmp", 2,
         "keyblend-compose: --compression is for PNG; the output is BMP"},
        {"--format=bmp --compression 9 back.bmp over.bmp old.png", 2,
         "keyblend-compose: --compression is for PNG; the output is BMP"},
        {"--stop-on-error=yes back.bmp over.bmp old.png", 2,
         "keyblend-compose: option '--stop-on-error' takes no value"},
        {"- - old.png", 2, "keyblend-compose: standard input (-) can be BACKGROUND or OVERLAY, not both"},
        {"--overlay over.bmp back.bmp", 2, "keyblend-compose: the batch form needs both --overlay and --output-dir"},
        {"--output-dir . back.bmp", 2, "keyblend-compose: the batch form needs both --overlay and --output-dir"},
        {"--overlay over.bmp --output-dir .", 2, "keyblend-compose: the batch form needs at least one BACKGROUND"},
        {"--overlay over.bmp --output-dir . back.bmp -", 2,
         "keyblend-compose: a BACKGROUND of the batch form cannot be - (standard input)"},
    };
    for (const auto& c : cases) {
        const Result r = run(folder, c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.message) << c.arguments;
        if (c.status == 2) {
            EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), "Try 'keyblend-compose --help' for more information.\n");
        }
        EXPECT_EQ(r.out, "") << c.arguments;
        EXPECT_EQ(read_file(folder.file("old.png")), previous) << c.arguments;
    }
    EXPECT_EQ(hidden_files(folder), std::vector<std::string>{});
}

// Each failure's line names the file at fault (none for standard output; the picture without pixels for
// a blend that fails, in either form) and gives the reason the failing call met, whichever input, output
// or stream it was.
TEST(ComposeCommandErrors, NameTheFileAtFaultAndTheReasonItMet) {
    support::TempDir folder("keyblend-compose-failures");
    bmpwrite::write_file(folder.file("back.bmp"), bmpwrite::bmp24(300, 200, patterned(300, 200, 1)));
    bmpwrite::write_file(folder.file("back2.bmp"), bmpwrite::bmp24(30, 20, patterned(30, 20, 3)));
    bmpwrite::write_file(folder.file("over.bmp"), bmpwrite::bmp24(2, 2, patterned(2, 2, 2)));
    bmpwrite::BmpFields empty;
    empty.width = 0;
    bmpwrite::write_file(folder.file("empty.bmp"), bmpwrite::write_bmp(empty));
    std::ofstream(folder.file("junk.bmp")) << "not a picture";
    fs::create_directory(folder.file("out"));
    const struct {
        std::string arguments;  // with their own redirections of standard input and output
        std::string line;       // the whole of standard error
    } cases[] = {
        {"back.bmp over.bmp - >/dev/full",
         "keyblend-compose: Cannot write to standard output. No space left on device."},
        {"--format bmp back.bmp over.bmp - >/dev/full",
         "keyblend-compose: Cannot write to standard output. No space left on device."},
        {"back.bmp over.bmp - >&-", "keyblend-compose: Cannot write to standard output. Bad file descriptor."},
        {"--format png back.bmp over.bmp /dev/full >/dev/null",
         "keyblend-compose: /dev/full: Cannot create file \"/dev/full\". No space left on device."},
        {"--format bmp back.bmp over.bmp /dev/full >/dev/null",
         "keyblend-compose: /dev/full: Cannot create file \"/dev/full\". No space left on device."},
        {"back.bmp - out.png <junk.bmp >/dev/null", "keyblend-compose: standard input: Bitmap image is not valid."},
        {"- over.bmp out.png </dev/null >/dev/null", "keyblend-compose: standard input: Bitmap image is not valid."},
        {"- over.bmp - <back.bmp >/dev/full",
         "keyblend-compose: Cannot write to standard output. No space left on device."},
        {"back.bmp out out.png >/dev/null", "keyblend-compose: out: Cannot open file \"out\". Is a directory."},
        {"--overlay junk.bmp --output-dir out back.bmp >/dev/null",
         "keyblend-compose: junk.bmp: Bitmap image is not valid."},
        {"--overlay over.bmp --output-dir out empty.bmp >/dev/null", "keyblend-compose: empty.bmp: blend failed: 87"},
        {"--overlay empty.bmp --output-dir out back.bmp back2.bmp >/dev/null",  // once, before any background
         "keyblend-compose: empty.bmp: blend failed: 87"},
        {"--overlay over.bmp --output-dir out junk.bmp >/dev/null",
         "keyblend-compose: junk.bmp: Bitmap image is not valid."},
        {"--overlay over.bmp --output-dir missing back.bmp >/dev/null",
         "keyblend-compose: missing: Cannot write into folder \"missing\". No such file or directory."},
    };
    for (const auto& c : cases) {
        const std::string command = "cd " + quoted(folder.path()) + " && exec " + quoted(KEYBLEND_COMPOSE) + " " +
                                    c.arguments + " 2>" + quoted(folder.file("err"));
        const int status = std::system(("sh -c " + quoted(command)).c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.arguments;
        EXPECT_EQ(read_file(folder.file("err")), c.line + "\n") << c.arguments;
    }
    EXPECT_EQ(hidden_files(folder), std::vector<std::string>{});
}

TEST(ComposeCommandErrors, HelpAndVersionGoToStandardOutput) {
    support::TempDir folder("keyblend-compose-help");
    const Result help = run(folder, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: keyblend-compose [OPTION]... BACKGROUND OVERLAY OUTPUT\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    for (const char* option :
         {"\n  --overlay OVERLAY ", "\n  --output-dir DIR ", "\n  --format png|bmp|jpeg ", "\n  --compression N ",
          "\n  --quality N ", "\n  --stop-on-error ", "\n  -h, --help ", "\n  --version ", "\n  -- "}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << "the help lists" << option;
    }
    EXPECT_EQ(run(folder, "-h").out, help.out);
    EXPECT_EQ(run(folder, "back.bmp --help over.bmp").out, help.out) << "help wherever it stands";
    const Result version = run(folder, "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "keyblend-compose " KEYBLEND_VERSION "\n");
    // After --, a name that starts with a dash is a file.
    const Result dashed = run(folder, "-- -back.bmp over.bmp out.png");
    EXPECT_EQ(dashed.status, 1);
    EXPECT_NE(dashed.err.find("Cannot open file \"-back.bmp\""), std::string::npos) << dashed.err;
}

// A write cut short (here by the file size limit, whose signal ends the command as an interruption
// would) leaves the previous OUTPUT as it was and no temporary file behind.
TEST(ComposeCommandErrors, AnInterruptedWriteLeavesThePreviousOutput) {
    support::TempDir folder("keyblend-compose-interrupted");
    bmpwrite::write_file(folder.file("back.bmp"), bmpwrite::bmp24(300, 200, patterned(300, 200, 1)));
    bmpwrite::write_file(folder.file("over.bmp"), bmpwrite::bmp24(30, 20, patterned(30, 20, 2)));
    const std::string previous(1000, 'x');
    std::ofstream(folder.file("out.bmp")) << previous;

    const Result cut = run(folder, "back.bmp over.bmp out.bmp", "ulimit -f 40");  // at most 40 blocks
    EXPECT_NE(cut.status, 0);
    EXPECT_EQ(read_file(folder.file("out.bmp")), previous);
    EXPECT_EQ(hidden_files(folder), std::vector<std::string>{});

    const Result whole = run(folder, "back.bmp over.bmp out.bmp");
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(read_file(folder.file("out.bmp")).size(), 54u + 300u * 3u * 200u);
    EXPECT_EQ(hidden_files(folder), std::vector<std::string>{});
}

// The README's two ways over a folder, each run as it stands with the command on the PATH: the batch
// form and the loop of one call a picture. Pictures named .bmp and .BMP (one coded as ImageMagick
// writes RLE8), and a broken one between them: every good picture is composed, the broken one is
// named, the work goes on past it and ends with status 1.
// Each of the README's ways of composing a folder on this machine, run as written (the job array's as
// each of its three tasks in turn), composes every picture and names the one that fails.
TEST(ComposeCommandReadme, BatchLoopAndJobArrayComposeEveryPictureAndNameTheFailure) {
    const std::vector<std::string> blocks = readme_folder_blocks();
    ASSERT_EQ(blocks.size(), 4u) << "the README's batch, its loop, the many-machine recipe and the job array";
    EXPECT_NE(blocks[0].find("--output-dir composed"), std::string::npos) << blocks[0];
    EXPECT_NE(blocks[1].find("for picture in photos/"), std::string::npos) << blocks[1];
    EXPECT_NE(blocks[2].find("parallel --sshloginfile"), std::string::npos) << blocks[2];
    EXPECT_NE(blocks[3].find("SLURM_ARRAY_TASK_ID"), std::string::npos) << blocks[3];
    const struct {
        const std::string& block;
        std::vector<std::string> runs;  // the environment of each run
    } ways[] = {
        {blocks[0], {""}},
        {blocks[1], {""}},
        {blocks[3],
         {"SLURM_ARRAY_TASK_ID=4 SLURM_ARRAY_TASK_MIN=4 SLURM_ARRAY_TASK_COUNT=3",
          "SLURM_ARRAY_TASK_ID=5 SLURM_ARRAY_TASK_MIN=4 SLURM_ARRAY_TASK_COUNT=3",
          "SLURM_ARRAY_TASK_ID=6 SLURM_ARRAY_TASK_MIN=4 SLURM_ARRAY_TASK_COUNT=3"}},
    };
    for (const auto& way : ways) {
        const std::string& block = way.block;
        support::TempDir folder("keyblend readme loop");
        fs::create_directory(folder.file("photos"));
        bmpwrite::write_file(folder.file("photos/b.bmp"), bmpwrite::bmp24(6, 4, patterned(6, 4, 1)));
        bmpwrite::write_file(folder.file("photos/C.BMP"), rle8_over_padding().overlay_file);
        std::ofstream(folder.file("photos/aa-broken.bmp")) << "not a picture";
        std::ofstream(folder.file("photos/notes.txt")) << "not one of the pictures";
        bmpwrite::write_file(folder.file("logo.bmp"), bmpwrite::bmp24(2, 2, patterned(2, 2, 2)));
        std::ofstream(folder.file("loop.sh")) << block;

        const std::string bin = fs::path(KEYBLEND_COMPOSE).parent_path().string();
        std::string errors;
        int failed_runs = 0;
        for (const std::string& environment : way.runs) {
            const std::string command = "cd " + quoted(folder.path()) + " && PATH=" + quoted(bin) + ":\"$PATH\" " +
                                        environment + " sh loop.sh >stdout 2>stderr";
            const int status = std::system(("sh -c " + quoted(command)).c_str());
            ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << block;
            EXPECT_LE(WEXITSTATUS(status), 1) << environment << "\n" << block;
            failed_runs += WEXITSTATUS(status);
            errors += read_file(folder.file("stderr"));
        }
        EXPECT_EQ(failed_runs, 1) << block;
        EXPECT_EQ(errors, "keyblend-compose: photos/aa-broken.bmp: Bitmap image is not valid.\n") << block;
        for (const auto& [name, width, height] : {std::tuple{"b.png", 6, 4}, std::tuple{"C.png", 5, 3}}) {
            int w = 0, h = 0;
            EXPECT_FALSE(pixels_of(read_file(folder.file(std::string("composed/") + name)), w, h).empty())
                << name << "\n"
                << block;
            EXPECT_EQ(w, width) << name;
            EXPECT_EQ(h, height) << name;
        }
        EXPECT_FALSE(fs::exists(folder.file("composed/aa-broken.png"))) << block;
    }
}

}  // namespace
