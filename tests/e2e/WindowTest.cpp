// The program in a real window on a private X server: what it shows, what a click paints, what its
// boxes say, and how it ends. Each case runs its own copy of the program from its own folder.

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

#include "tests/e2e/WindowFixture.h"
#include "tests/support/Files.h"
#include "tests/support/Shell.h"
#include "tools/bmpwrite/BmpWriter.h"
#include "tools/bmpwrite/EmbeddedStreams.h"
#include "tools/bmpwrite/Rows.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;
using namespace std::chrono_literals;

TEST_F(WindowTest, OpensWhereItsDescriptionPlacesItWithItsCaptionIconAndButtonWhenNoWindowManagerRuns) {
    ASSERT_NO_FATAL_FAILURE(start());
    const Rect where = x_.geometry(main_);
    EXPECT_EQ(where.x, kDesignedFrame.x);
    EXPECT_EQ(where.y, kDesignedFrame.y);
    EXPECT_EQ(where.w, kDesignedFrame.w);
    EXPECT_EQ(where.h, kDesignedFrame.h);
    EXPECT_EQ(x_.name(main_), kCaption);
    const auto icon = x_.cardinal_property(main_, "_NET_WM_ICON");
    ASSERT_GE(icon.size(), 2u);
    EXPECT_EQ(icon[0], 32u);
    EXPECT_EQ(icon[1], 32u);

    EXPECT_EQ(drawn_bounds(idle_), kButton) << "only the face colour and the button";
}

// On a denser display the window and the button grow in proportion; the position stays.
TEST_F(WindowTest, ScalesSizesToTheDesktopsPixelDensity) {
    constexpr int kDense = 144;
    x_.set_desktop_resources("Xft.dpi:\t" + std::to_string(kDense) + "\n");
    ASSERT_NO_FATAL_FAILURE(start());
    const Rect where = x_.geometry(main_);
    EXPECT_EQ(where.x, kDesignedFrame.x);
    EXPECT_EQ(where.y, kDesignedFrame.y);
    EXPECT_EQ(where.w, at_density(kDesignedFrame.w, kDense));
    EXPECT_EQ(where.h, at_density(kDesignedFrame.h, kDense));
    EXPECT_EQ(drawn_bounds(x_.capture(main_, {0, 0, where.w, where.h})), at_density(kButton, kDense));
}

TEST_F(WindowTest, ClickPaintsTheKeyedScaledOverlayOverTheBackgroundBelowTheButton) {
    const Picture background = patterned_background(300, 200), overlay = patterned_overlay();
    bmpwrite::write_file(background_path(), background.bmp());
    bmpwrite::write_file(overlay_path(), overlay.bmp());
    ASSERT_NO_FATAL_FAILURE(start());
    click_button();
    expect_client(expected_painting(background, overlay), "after a click");
}

TEST_F(WindowTest, BackgroundLargerThanTheWindowShowsItsTopLeftPart) {
    const Picture background = patterned_background(900, 700), overlay = patterned_overlay();
    bmpwrite::write_file(background_path(), background.bmp());
    bmpwrite::write_file(overlay_path(), overlay.bmp());
    ASSERT_NO_FATAL_FAILURE(start());
    click_button();
    expect_client(expected_painting(background, overlay), "after a click");
    const Rect where = x_.geometry(main_);
    EXPECT_EQ(where.w, kDesignedFrame.w);
    EXPECT_EQ(where.h, kDesignedFrame.h);
}

// A background copied from an old system carries its name in code page 1251; the program still finds it.
TEST_F(WindowTest, BackgroundNamedInCodePage1251IsFound) {
    const Picture background = patterned_background(300, 200), overlay = patterned_overlay();
    bmpwrite::write_file(folder_ + "/\xCE\xE1\xEB\xE0\xEA\xE0.bmp", background.bmp());
    bmpwrite::write_file(overlay_path(), overlay.bmp());
    ASSERT_NO_FATAL_FAILURE(start());
    click_button();
    expect_client(expected_painting(background, overlay), "after a click");
}

// A background in one of the rarer forms: its file, and the same picture as 0x00RRGGBB pixels.
struct RareBackground {
    const char* name;
    std::vector<std::uint8_t> file;
    std::vector<std::uint32_t> rgb;
};

void PrintTo(const RareBackground& background, std::ostream* out) { *out << background.name; }

constexpr int kRareWidth = 300, kRareHeight = 200;

RareBackground two_bit_background() {
    const std::vector<std::uint32_t> palette = {0x1E3C5A, 0xF0C8A0, 0x208040, 0x8000FF};
    std::vector<std::uint8_t> indices;
    std::vector<std::uint32_t> rgb;
    for (int y = 0; y < kRareHeight; ++y) {
        for (int x = 0; x < kRareWidth; ++x) {
            indices.push_back(static_cast<std::uint8_t>((x / 7 + y / 5 + x * y) % 4));
            rgb.push_back(palette[indices.back()]);
        }
    }
    bmpwrite::BmpFields fields;
    fields.width = kRareWidth;
    fields.height = kRareHeight;
    fields.bit_count = 2;
    fields.palette = palette;
    fields.pixel_data = bmpwrite::pack_indexed(kRareWidth, kRareHeight, indices, 2);
    return {"2-bit", bmpwrite::write_bmp(fields), rgb};
}

RareBackground png_background() {
    bmpwrite::PngPicture png;
    png.width = kRareWidth;
    png.height = kRareHeight;
    std::vector<std::uint32_t> rgb;
    for (int y = 0; y < kRareHeight; ++y) {
        for (int x = 0; x < kRareWidth; ++x) {
            const auto r = static_cast<std::uint16_t>(x * 255 / kRareWidth), g = static_cast<std::uint16_t>(y),
                       b = static_cast<std::uint16_t>((x ^ y) & 0xFF);
            png.samples.insert(png.samples.end(), {r, g, b});
            rgb.push_back(std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b);
        }
    }
    return {"embedded PNG",
            bmpwrite::write_bmp(
                bmpwrite::embedded_picture(bmpwrite::BI_PNG, kRareWidth, kRareHeight, bmpwrite::png_stream(png))),
            rgb};
}

class RareBackgroundTest : public WindowTest, public ::testing::WithParamInterface<RareBackground> {};

// The click paints such a background exactly as the same pixels stored at 24 bits would be painted.
TEST_P(RareBackgroundTest, PaintsLikeTheSamePictureAt24Bits) {
    const Picture background{kRareWidth, kRareHeight, GetParam().rgb}, overlay = patterned_overlay();
    bmpwrite::write_file(background_path(), GetParam().file);
    bmpwrite::write_file(overlay_path(), overlay.bmp());
    ASSERT_NO_FATAL_FAILURE(start());
    const Image expected = expected_painting(background, overlay);
    click_button();
    expect_client(expected, "after a click");
}

INSTANTIATE_TEST_SUITE_P(Window, RareBackgroundTest, ::testing::Values(two_bit_background(), png_background()),
                         [](const ::testing::TestParamInfo<RareBackground>& param) {
                             return param.index == 0 ? std::string("TwoBit") : std::string("EmbeddedPng");
                         });

// `source` as ImageMagick 6 writes it as an 8-bit palette BMP by default: RLE8 whose runs cover each
// row's padding. Out comes the picture as ImageMagick itself reads the file back; empty when
// ImageMagick cannot be run.
std::optional<Picture> imagemagick_8bit(const Picture& source, const std::string& path, const std::string& work) {
    using support::quoted;
    const std::string in = work + "/source.bmp", raw = work + "/read-back.rgb";
    bmpwrite::write_file(in, source.bmp());
    // By its own name: `convert` may be another program earlier on the PATH.
    const std::string convert = "convert-im6.q16 ";
    if (std::system((convert + quoted(in) + " -type palette " + quoted(path) + " 2>/dev/null").c_str()) != 0 ||
        std::system((convert + quoted(path) + " -depth 8 " + quoted("rgb:" + raw)).c_str()) != 0) {
        return std::nullopt;
    }
    const std::vector<std::uint8_t> bytes = support::file_bytes(raw);
    Picture read{source.width, source.height, {}};
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
        read.rgb.push_back(std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2]);
    }
    if (read.rgb.size() != source.rgb.size()) return std::nullopt;
    return read;
}

// The bit count and compression fields of a BMP file.
std::pair<int, int> bits_and_compression(const std::string& path) {
    const std::vector<std::uint8_t> bytes = support::file_bytes(path);
    if (bytes.size() < 34) return {0, 0};
    return {bytes[28], bytes[30]};
}

// Pictures as ImageMagick writes them by default, background and overlay alike, paint as it reads them.
TEST_F(WindowTest, PaintsEightBitPicturesAsImageMagickWritesThem) {
    // More than 16 colours, or ImageMagick would write 4 bits a pixel; 9 wide, so that the row's padding
    // is three pixels. Pure black keyed out, near black kept.
    Picture colours{9, 5, {}};
    for (int y = 0; y < colours.height; ++y) {
        for (int x = 0; x < colours.width; ++x) {
            colours.rgb.push_back((x + y) % 4 == 0 ? 0u
                                  : x * y % 7 == 3 ? 0x000001u
                                                   : static_cast<std::uint32_t>(x * 28 << 16 | y * 50 << 8 | 0x40));
        }
    }
    const std::optional<Picture> background = imagemagick_8bit(patterned_background(301, 200), background_path(), top_),
                                 overlay = imagemagick_8bit(colours, overlay_path(), top_);
    if (!background || !overlay) {
        const char* required = std::getenv("KEYBLEND_OTHER_BUILDS");
        if (required != nullptr && std::string(required) == "required") {
            FAIL() << "ImageMagick 6 (convert-im6.q16) did not run; scripts/install-deps installs it";
        }
        GTEST_SKIP() << "needs ImageMagick 6 (convert-im6.q16, package imagemagick)";
    }
    // RLE8 (bit count 8, compression 1): the storage this case is about.
    EXPECT_EQ(bits_and_compression(background_path()), std::make_pair(8, 1));
    EXPECT_EQ(bits_and_compression(overlay_path()), std::make_pair(8, 1));
    ASSERT_NO_FATAL_FAILURE(start());
    click_button();
    expect_client(expected_painting(*background, *overlay), "after a click");
}

// Each click reads both files again: the same files paint the same picture, a changed file shows.
TEST_F(WindowTest, EveryClickPaintsFromTheFilesAsTheyAreNow) {
    const Picture background = patterned_background(300, 200), overlay = patterned_overlay();
    bmpwrite::write_file(background_path(), background.bmp());
    bmpwrite::write_file(overlay_path(), overlay.bmp());
    ASSERT_NO_FATAL_FAILURE(start());
    const Image first = expected_painting(background, overlay);
    click_button();
    expect_client(first, "after the first click");

    // Erase, so that only the second click can bring the picture back.
    x_.unmap(main_);
    x_.map(main_);
    expect_client(idle_, "after unmap and map");
    click_button();
    expect_client(first, "after the second click");

    const Picture green = patterned_overlay(0x20C040);
    bmpwrite::write_file(overlay_path(), green.bmp());
    const Image changed = expected_painting(background, green);
    ASSERT_NE(changed.rgb, first.rgb);
    click_button();
    expect_client(changed, "after the overlay changed");
}

struct Repaint {
    const char* name;
    void (*provoke)(e2e::XClient& x, e2e::XWindow window);
};

void PrintTo(const Repaint& repaint, std::ostream* out) { *out << repaint.name; }

std::string repaint_name(const ::testing::TestParamInfo<Repaint>& param) {
    return param.index == 0 ? "UnmapAndMap" : "Resize";
}

class RepaintTest : public WindowTest, public ::testing::WithParamInterface<Repaint> {};

TEST_P(RepaintTest, ErasesThePictureAndKeepsTheButton) {
    const Picture background = patterned_background(300, 200), overlay = patterned_overlay();
    bmpwrite::write_file(background_path(), background.bmp());
    bmpwrite::write_file(overlay_path(), overlay.bmp());
    ASSERT_NO_FATAL_FAILURE(start());
    click_button();
    expect_client(expected_painting(background, overlay), "after a click");
    GetParam().provoke(x_, main_);
    expect_client(idle_, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Window, RepaintTest,
                         ::testing::Values(Repaint{"unmap and map",
                                                   [](e2e::XClient& x, e2e::XWindow w) {
                                                       x.unmap(w);
                                                       x.map(w);
                                                   }},
                                           Repaint{"resize",
                                                   [](e2e::XClient& x, e2e::XWindow w) { x.resize(w, 800, 600); }}),
                         repaint_name);

TEST_F(WindowTest, MissingBackgroundShowsTheOpenErrorWithoutOpeningTheOverlayAndTheNextClickPaints) {
    const Picture background = patterned_background(300, 200), overlay = patterned_overlay();
    bmpwrite::write_file(overlay_path(), overlay.bmp());
    ASSERT_NO_FATAL_FAILURE(start());
    OpenWatch watch(folder_);
    click_button();
    const e2e::XWindow box = wait_for_box();
    ASSERT_NE(box, 0u) << "no error box";
    EXPECT_EQ(x_.text_property(box, kBoxTextProperty),
              "Cannot open file \"" + background_path() + "\". No such file or directory.");
    EXPECT_EQ(x_.name(box), "keyblend");
    EXPECT_TRUE(has_red_icon(box));
    EXPECT_EQ(watch.opened().count("img.bmp"), 0u);

    // Centred on the 1280 x 1024 screen.
    const Rect where = x_.geometry(box);
    EXPECT_NEAR(where.x + where.w / 2, 640, 1);
    EXPECT_NEAR(where.y + where.h / 2, 512, 1);

    // The main window takes no click while the box is open. The program handles its events in order,
    // so once the key that follows the click has closed the box, the click has been dealt with: had it
    // reached the button, a second box would be open by now.
    const Rect hole = over_client(box);
    click_button();
    close_box(box, XK_Return);
    EXPECT_EQ(x_.wait_for_window_with(kBoxTextProperty, 0ms), 0u) << "a second box opened";
    EXPECT_TRUE(same_outside(client(), idle_, hole)) << "the click painted";
    expect_client(idle_, "after the box closed");

    // Usable again: with both files in place a click paints, and the overlay is read this time.
    bmpwrite::write_file(background_path(), background.bmp());
    const auto opened_before = watch.opened().count("img.bmp");
    click_button();
    expect_client(expected_painting(background, overlay), "after the files were put in place");
    EXPECT_EQ(watch.opened().count("img.bmp"), opened_before + 1);
}

TEST_F(WindowTest, MissingOverlayShowsTheOpenErrorNamingItAndPaintsNothing) {
    bmpwrite::write_file(background_path(), patterned_background(300, 200).bmp());
    ASSERT_NO_FATAL_FAILURE(start());
    click_button();
    const e2e::XWindow box = wait_for_box();
    ASSERT_NE(box, 0u) << "no error box";
    EXPECT_EQ(x_.text_property(box, kBoxTextProperty),
              "Cannot open file \"" + overlay_path() + "\". No such file or directory.");
    expect_idle_beside(box, "with the box open");
    close_box(box, XK_Escape);
    expect_client(idle_, "after the box closed");
}

TEST_F(WindowTest, InvalidBitmapShowsTheBitmapError) {
    bmpwrite::write_file(background_path(), {'X', 'Y', 'n', 'o', 't', ' ', 'a', ' ', 'b', 'm', 'p'});
    bmpwrite::write_file(overlay_path(), patterned_overlay().bmp());
    ASSERT_NO_FATAL_FAILURE(start());
    click_button();
    const e2e::XWindow box = wait_for_box();
    ASSERT_NE(box, 0u) << "no error box";
    EXPECT_EQ(x_.text_property(box, kBoxTextProperty), "Bitmap image is not valid.");
    EXPECT_TRUE(has_red_icon(box));
    close_box(box, XK_space);
    expect_client(idle_, "after the box closed");
}

// A picture 0 pixels wide loads, but the blend refuses its empty rectangle: the code 87 alone, in a
// message box without an icon.
TEST_F(WindowTest, BlendFailureShowsTheErrorCodeInAMessageBox) {
    bmpwrite::write_file(background_path(), patterned_background(300, 200).bmp());
    bmpwrite::write_file(overlay_path(), bmpwrite::bmp24(0, 4, {}));
    ASSERT_NO_FATAL_FAILURE(start());
    click_button();
    const e2e::XWindow box = wait_for_box();
    ASSERT_NE(box, 0u) << "no message box";
    EXPECT_EQ(x_.text_property(box, kBoxTextProperty), "87");
    EXPECT_EQ(x_.name(box), "keyblend");
    EXPECT_FALSE(has_red_icon(box));
    expect_idle_beside(box, "with the box open");

    // OK closes it.
    const Rect where = x_.geometry(box);
    x_.click(where.x + where.w / 2, where.y + where.h - 12 - 11);
    EXPECT_TRUE(e2e::wait_until([&] { return !x_.viewable(box); })) << "OK did not close the box";
    expect_client(idle_, "after the box closed");
}

// The program's own path may be long (over 256 bytes), hold any bytes (a 4-byte character, bytes that
// are not UTF-8) and end in an extension: its files are still found next to it, the error names
// their full path, and the boxes' caption is its file name without the extension.
TEST_F(WindowTest, ProgramInALongOddlyNamedFolderFindsItsFilesAndTitlesItsBoxesWithoutTheExtension) {
    move_program_to("\xF0\x9F\x98\x80 \xFF\xFE " + std::string(150, 'a') + "/" + std::string(100, 'b'), "keyblend.bin");
    ASSERT_GE(executable_.size(), 256u);
    const Picture background = patterned_background(300, 200), overlay = patterned_overlay();
    bmpwrite::write_file(overlay_path(), overlay.bmp());
    ASSERT_NO_FATAL_FAILURE(start());

    click_button();
    const e2e::XWindow box = wait_for_box();
    ASSERT_NE(box, 0u) << "no error box";
    EXPECT_EQ(x_.text_property(box, kBoxTextProperty),
              "Cannot open file \"" + background_path() + "\". No such file or directory.");
    EXPECT_EQ(x_.name(box), "keyblend");
    close_box(box, XK_Return);

    // The background under its code page 1251 name, as copied from an old system.
    bmpwrite::write_file(folder_ + "/\xCE\xE1\xEB\xE0\xEA\xE0.bmp", background.bmp());
    click_button();
    expect_client(expected_painting(background, overlay), "after the background was put in place");
}

// A folder name with a line break and a terminal command is shown escaped in the box, as a path on one
// line would be.
TEST_F(WindowTest, ControlCharactersInThePathAreShownEscapedInTheBox) {
    move_program_to("line\nbreak \033[31mred");
    ASSERT_NO_FATAL_FAILURE(start());
    click_button();
    const e2e::XWindow box = wait_for_box();
    ASSERT_NE(box, 0u) << "no error box";
    const std::string escaped = top_ + "/line\\nbreak \\033[31mred/Облака.bmp";
    EXPECT_EQ(x_.text_property(box, kBoxTextProperty),
              "Cannot open file \"" + escaped + "\". No such file or directory.");
    close_box(box, XK_Return);
}

// A picture that the decoder accepts but memory cannot hold fails the click with a plain box, and the
// program goes on. The program's memory is capped below the 2 GiB picture: by AddressSanitizer's own
// limit where it is built with it (which then warns on its standard error), else by its address space.
TEST_F(WindowTest, PictureTooLargeForMemoryShowsOutOfMemoryAndTheProgramGoesOn) {
    constexpr const char* kAsanWarning = "AddressSanitizer failed to allocate";
    ProgramOptions options;
#if defined(__SANITIZE_ADDRESS__)
    options.asan_options = "allocator_may_return_null=1:max_allocation_size_mb=1024";
#else
    options.address_space_limit = rlim_t{1} << 30;
#endif
    const Picture background = patterned_background(300, 200), overlay = patterned_overlay();
    bmpwrite::write_file(background_path(), background.bmp());
    bmpwrite::BmpFields huge;  // 16384 x 32768 pixels, 2 GiB at 32 bits, in a few bytes of RLE
    huge.width = 16384;
    huge.height = 32768;
    huge.bit_count = 8;
    huge.compression = bmpwrite::BI_RLE8;
    huge.palette = {0x000000, 0xFFFFFF};
    huge.pixel_data = {2, 1, 0, 1};
    bmpwrite::write_file(overlay_path(), bmpwrite::write_bmp(huge));
    ASSERT_NO_FATAL_FAILURE(start(options));

    click_button();
    const e2e::XWindow box = wait_for_box();
    ASSERT_NE(box, 0u) << "no error box";
    EXPECT_EQ(x_.text_property(box, kBoxTextProperty), "Out of memory.");
    EXPECT_TRUE(has_red_icon(box));
    expect_idle_beside(box, "with the box open");
    close_box(box, XK_Return);

    bmpwrite::write_file(overlay_path(), overlay.bmp());
    click_button();
    expect_client(expected_painting(background, overlay), "after the overlay was replaced");
    expect_clean_exit(kAsanWarning);
}

TEST_F(WindowTest, EscapeKeepsTheWindowAndClosingItEndsTheProgramWithCode0) {
    ASSERT_NO_FATAL_FAILURE(start());
    x_.key(main_, XK_Escape);
    // Still there and still answering: a click after the Escape opens the error box.
    click_button();
    const e2e::XWindow box = wait_for_box();
    ASSERT_NE(box, 0u) << "the window no longer answers after Escape";
    EXPECT_TRUE(x_.viewable(main_));
    close_box(box, XK_Escape);
    EXPECT_TRUE(program_->running());

    x_.request_close(main_);
    EXPECT_EQ(program_->wait_exit(), 0);
}

}  // namespace
