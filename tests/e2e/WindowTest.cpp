// The program in a real window on a private X server: what it shows, what a click paints, what its
// boxes say, and how it ends. Each case runs its own copy of the program from its own folder.

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <filesystem>

#include "tests/e2e/WindowFixture.h"
#include "tools/bmpwrite/BmpWriter.h"
#include "tools/bmpwrite/EmbeddedStreams.h"
#include "tools/bmpwrite/Rows.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;
using namespace std::chrono_literals;

TEST_F(WindowTest, OpensAt133x164WithItsCaptionIconAndButtonWhenNoWindowManagerRuns) {
    ASSERT_NO_FATAL_FAILURE(start());
    const Rect where = x_.geometry(main_);
    EXPECT_EQ(where.x, 133);
    EXPECT_EQ(where.y, 164);
    EXPECT_EQ(where.w, 696);
    EXPECT_EQ(where.h, 480);
    EXPECT_EQ(x_.name(main_), "Form1");
    const auto icon = x_.cardinal_property(main_, "_NET_WM_ICON");
    ASSERT_GE(icon.size(), 2u);
    EXPECT_EQ(icon[0], 32u);
    EXPECT_EQ(icon[1], 32u);

    EXPECT_EQ(drawn_bounds(idle_), kButton) << "only the face colour and the button";
}

// On a denser display the window and the button grow in proportion; the position stays.
TEST_F(WindowTest, ScalesSizesToTheDesktopsPixelDensity) {
    x_.set_desktop_resources("Xft.dpi:\t144\n");
    ASSERT_NO_FATAL_FAILURE(start());
    const Rect where = x_.geometry(main_);
    EXPECT_EQ(where.x, 133);
    EXPECT_EQ(where.y, 164);
    EXPECT_EQ(where.w, 1044);
    EXPECT_EQ(where.h, 720);
    EXPECT_EQ(drawn_bounds(x_.capture(main_, {0, 0, where.w, where.h})), (Rect{318, 267, 113, 38}));
}

TEST_F(WindowTest, ClickPaintsTheKeyedScaledOverlayOverTheBackgroundBelowTheButton) {
    bmpwrite::write_file(background_path(), patterned_background(300, 200));
    bmpwrite::write_file(overlay_path(), patterned_overlay());
    ASSERT_NO_FATAL_FAILURE(start());
    click_button();
    expect_client(expected_painting(), "after a click");
}

TEST_F(WindowTest, BackgroundLargerThanTheWindowShowsItsTopLeftPart) {
    bmpwrite::write_file(background_path(), patterned_background(900, 700));
    bmpwrite::write_file(overlay_path(), patterned_overlay());
    ASSERT_NO_FATAL_FAILURE(start());
    click_button();
    expect_client(expected_painting(), "after a click");
    const Rect where = x_.geometry(main_);
    EXPECT_EQ(where.w, 696);
    EXPECT_EQ(where.h, 480);
}

// A background copied from an old system carries its name in code page 1251; the program still finds it.
TEST_F(WindowTest, BackgroundNamedInCodePage1251IsFound) {
    const std::string cp1251_name = "\xCE\xE1\xEB\xE0\xEA\xE0.bmp";
    bmpwrite::write_file(folder_ + "/" + cp1251_name, patterned_background(300, 200));
    bmpwrite::write_file(overlay_path(), patterned_overlay());
    ASSERT_NO_FATAL_FAILURE(start());
    fs::copy_file(folder_ + "/" + cp1251_name, background_path());  // only to compute the expected picture
    const Image expected = expected_painting();
    fs::remove(background_path());
    click_button();
    expect_client(expected, "after a click");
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
            bmpwrite::write_bmp(bmpwrite::embedded_picture(bmpwrite::BI_PNG, kRareWidth, kRareHeight,
                                                           bmpwrite::png_stream(png))),
            rgb};
}

class RareBackgroundTest : public WindowTest, public ::testing::WithParamInterface<RareBackground> {};

// The click paints such a background exactly as it paints the same picture stored at 24 bits.
TEST_P(RareBackgroundTest, PaintsLikeTheSamePictureAt24Bits) {
    bmpwrite::write_file(background_path(), bmpwrite::bmp24(kRareWidth, kRareHeight, GetParam().rgb));
    bmpwrite::write_file(overlay_path(), patterned_overlay());
    ASSERT_NO_FATAL_FAILURE(start());
    const Image expected = expected_painting();
    bmpwrite::write_file(background_path(), GetParam().file);
    click_button();
    expect_client(expected, "after a click");
}

INSTANTIATE_TEST_SUITE_P(Window, RareBackgroundTest, ::testing::Values(two_bit_background(), png_background()),
                         [](const ::testing::TestParamInfo<RareBackground>& param) {
                             return param.index == 0 ? std::string("TwoBit") : std::string("EmbeddedPng");
                         });

// Each click reads both files again: the same files paint the same picture, a changed file shows.
TEST_F(WindowTest, EveryClickPaintsFromTheFilesAsTheyAreNow) {
    bmpwrite::write_file(background_path(), patterned_background(300, 200));
    bmpwrite::write_file(overlay_path(), patterned_overlay());
    ASSERT_NO_FATAL_FAILURE(start());
    const Image first = expected_painting();
    click_button();
    expect_client(first, "after the first click");

    // Erase, so that only the second click can bring the picture back.
    x_.unmap(main_);
    x_.map(main_);
    expect_client(idle_, "after unmap and map");
    click_button();
    expect_client(first, "after the second click");

    bmpwrite::write_file(overlay_path(), patterned_overlay(0x20C040));
    const Image changed = expected_painting();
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
    bmpwrite::write_file(background_path(), patterned_background(300, 200));
    bmpwrite::write_file(overlay_path(), patterned_overlay());
    ASSERT_NO_FATAL_FAILURE(start());
    click_button();
    expect_client(expected_painting(), "after a click");
    GetParam().provoke(x_, main_);
    expect_client(idle_, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Window, RepaintTest,
    ::testing::Values(Repaint{"unmap and map",
                              [](e2e::XClient& x, e2e::XWindow w) {
                                  x.unmap(w);
                                  x.map(w);
                              }},
                      Repaint{"resize", [](e2e::XClient& x, e2e::XWindow w) { x.resize(w, 800, 600); }}),
    repaint_name);

TEST_F(WindowTest, MissingBackgroundShowsTheOpenErrorWithoutOpeningTheOverlayAndTheNextClickPaints) {
    bmpwrite::write_file(overlay_path(), patterned_overlay());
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

    // The main window takes no click while the box is open.
    click_button();
    EXPECT_TRUE(same_outside(client(), idle_, over_client(box)));
    close_box(box, XK_Return);
    EXPECT_EQ(x_.wait_for_window_with(kBoxTextProperty, 300ms), 0u) << "a second box opened";
    expect_client(idle_, "after the box closed");

    // Usable again: with both files in place a click paints, and the overlay is read this time.
    bmpwrite::write_file(background_path(), patterned_background(300, 200));
    const Image expected = expected_painting();
    const auto opened_before = watch.opened().count("img.bmp");
    click_button();
    expect_client(expected, "after the files were put in place");
    EXPECT_EQ(watch.opened().count("img.bmp"), opened_before + 1);
}

TEST_F(WindowTest, MissingOverlayShowsTheOpenErrorNamingItAndPaintsNothing) {
    bmpwrite::write_file(background_path(), patterned_background(300, 200));
    ASSERT_NO_FATAL_FAILURE(start());
    click_button();
    const e2e::XWindow box = wait_for_box();
    ASSERT_NE(box, 0u) << "no error box";
    EXPECT_EQ(x_.text_property(box, kBoxTextProperty),
              "Cannot open file \"" + overlay_path() + "\". No such file or directory.");
    EXPECT_TRUE(same_outside(client(), idle_, over_client(box)));
    close_box(box, XK_Escape);
    expect_client(idle_, "after the box closed");
}

TEST_F(WindowTest, InvalidBitmapShowsTheBitmapError) {
    bmpwrite::write_file(background_path(), {'X', 'Y', 'n', 'o', 't', ' ', 'a', ' ', 'b', 'm', 'p'});
    bmpwrite::write_file(overlay_path(), patterned_overlay());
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
    bmpwrite::write_file(background_path(), patterned_background(300, 200));
    bmpwrite::write_file(overlay_path(), bmpwrite::bmp24(0, 4, {}));
    ASSERT_NO_FATAL_FAILURE(start());
    click_button();
    const e2e::XWindow box = wait_for_box();
    ASSERT_NE(box, 0u) << "no message box";
    EXPECT_EQ(x_.text_property(box, kBoxTextProperty), "87");
    EXPECT_EQ(x_.name(box), "keyblend");
    EXPECT_FALSE(has_red_icon(box));
    EXPECT_TRUE(same_outside(client(), idle_, over_client(box)));

    // OK closes it.
    const Rect where = x_.geometry(box);
    x_.click(where.x + where.w / 2, where.y + where.h - 12 - 11);
    EXPECT_TRUE(e2e::wait_until([&] { return !x_.viewable(box); })) << "OK did not close the box";
    expect_client(idle_, "after the box closed");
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
