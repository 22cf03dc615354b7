// The window and its boxes as a desktop user meets them: the button from the keyboard, the boxes as
// dialogs of the main window, their size at other pixel densities and with long texts, a real window
// manager, the busy cursor during a slow click, and a start without a display.

#include <gtest/gtest.h>

#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "tests/e2e/WindowFixture.h"
#include "tools/bmpwrite/BmpWriter.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;
using namespace std::chrono_literals;

// Whether the button shows anything its idle look does not: after the keyboard is used, its focus mark.
bool button_differs(const Image& a, const Image& b) {
    for (int y = kButton.y; y < kButton.y + kButton.h; ++y) {
        for (int x = kButton.x; x < kButton.x + kButton.w; ++x) {
            if (a.at(x, y) != b.at(x, y)) return true;
        }
    }
    return false;
}

class KeyboardTest : public WindowTest {
protected:
    void write_pictures() {
        bmpwrite::write_file(background_path(), background_.bmp());
        bmpwrite::write_file(overlay_path(), overlay_.bmp());
    }
    // What a click paints with those pictures.
    Image painted() const { return expected_painting(background_, overlay_); }

    const Picture background_ = patterned_background(300, 200), overlay_ = patterned_overlay();

    // Waits until the window shows `expected`, with the button showing its focus mark.
    void expect_painting_with_focus_mark(const Image& expected, const char* what) {
        Image shown;
        const bool painted = wait_until([&] {
            shown = client();
            return same_outside(shown, expected, kButton) && button_differs(shown, idle_);
        });
        EXPECT_TRUE(painted) << what << ": " << describe_difference(shown, expected) << " (the button may differ)";
    }
};

class ClickKey : public KeyboardTest, public ::testing::WithParamInterface<unsigned long> {};

// Held past the server's auto-repeat delay, the key still clicks once: one picture, the overlay read once.
TEST_P(ClickKey, ClicksTheButtonOnceAndPaintsAsTheMouseDoes) {
    write_pictures();
    ASSERT_NO_FATAL_FAILURE(start());
    const Image expected = painted();
    OpenWatch watch(folder_);
    x_.press(main_, {GetParam()}, 1200ms);
    expect_painting_with_focus_mark(expected, "after the key");
    std::this_thread::sleep_for(300ms);  // time for any click too many
    EXPECT_EQ(watch.opened().count("img.bmp"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Keyboard, ClickKey, ::testing::Values(XK_space, XK_Return),
                         [](const auto& param) { return param.param == XK_space ? "Space" : "Return"; });

TEST_F(KeyboardTest, TabAndShiftTabKeepTheFocusOnTheButtonAndShowItsMark) {
    write_pictures();
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_FALSE(button_differs(client(), idle_)) << "a mark before the keyboard was used";
    x_.press(main_, {XK_Tab});
    x_.press(main_, {XK_Shift_L, XK_Tab});
    Image marked;
    EXPECT_TRUE(wait_until([&] {
        marked = client();
        return button_differs(marked, idle_);
    })) << "no focus mark after Tab";
    EXPECT_TRUE(same_outside(marked, idle_, {kButton.x + 2, kButton.y + 2, kButton.w - 4, kButton.h - 4}))
        << "the mark lies inside the button's edges";
    x_.press(main_, {XK_space});
    expect_painting_with_focus_mark(painted(), "after Space");
}

TEST_F(KeyboardTest, TheButtonHasTheFocusAgainWhenABoxCloses) {
    ASSERT_NO_FATAL_FAILURE(start());
    x_.press(main_, {XK_Return});
    const XWindow box = wait_for_box();
    ASSERT_NE(box, 0u) << "Return did not click the button";
    close_box(box, XK_Return);
    write_pictures();
    x_.press(main_, {XK_space});
    expect_painting_with_focus_mark(painted(), "Space after the box closed");
}

// OK of a box, as the box shows it: the drawn part of its bottom strip (12 + 23 + 12 pixels, OK
// and its margins), in the box's coordinates.
Image ok_button_of(const Image& box) {
    const int strip = 12 + 23 + 12;
    const Image bottom{box.width, strip, {box.rgb.end() - strip * box.width, box.rgb.end()}};
    const Rect ok = drawn_bounds(bottom);
    Image button{ok.w, ok.h, {}};
    for (int y = ok.y; y < ok.y + ok.h; ++y) {
        for (int x = ok.x; x < ok.x + ok.w; ++x) button.rgb.push_back(bottom.at(x, y));
    }
    return button;
}

// Whether the outermost ring of pixels is black: the default button's frame.
bool black_frame(const Image& button) {
    if (button.width < 3 || button.height < 3) return false;
    for (int x = 0; x < button.width; ++x) {
        if (button.at(x, 0) != 0 || button.at(x, button.height - 1) != 0) return false;
    }
    for (int y = 0; y < button.height; ++y) {
        if (button.at(0, y) != 0 || button.at(button.width - 1, y) != 0) return false;
    }
    return true;
}

// OK shows from the start that Return presses it (the default button's black frame), whether the box
// was opened by the mouse or the keyboard; opened from the keyboard, it shows its focus mark too.
TEST_F(KeyboardTest, OkShowsItIsTheDefaultFromTheStartAndTheFocusWhereTheKeyboardOpenedTheBox) {
    ASSERT_NO_FATAL_FAILURE(start());
    const auto ok_of_box_opened = [&](const std::function<void()>& open) {
        open();
        const XWindow box = wait_for_box();
        Image ok;
        EXPECT_NE(box, 0u) << "no box";
        if (box == 0) return ok;
        EXPECT_TRUE(wait_until([&] { return black_frame(ok = ok_button_of(box_image(box))); }))
            << "OK has no black frame";
        EXPECT_EQ(ok.width, 75);
        EXPECT_EQ(ok.height, 23);
        close_box(box, XK_Escape);
        return ok;
    };
    const Image by_mouse = ok_of_box_opened([&] { click_button(); });
    const Image by_keyboard = ok_of_box_opened([&] { x_.press(main_, {XK_Return}); });
    EXPECT_NE(by_mouse.rgb, by_keyboard.rgb) << "no focus mark on OK in the box the keyboard opened";
    const auto dark = [](const Image& ok) { return std::count(ok.rgb.begin(), ok.rgb.end(), 0u); };
    EXPECT_GT(dark(by_keyboard), dark(by_mouse)) << "the focus mark adds dots";
}

std::vector<std::string> atom_names(XClient& x, XWindow window, const char* property) {
    std::vector<std::string> names;
    for (const unsigned long atom : x.long_property(window, property)) names.push_back(x.atom_name(atom));
    return names;
}

// What a window manager needs to treat a box as a dialog of the main window.
TEST_F(WindowTest, BoxesAreModalDialogsOfTheMainWindow) {
    ASSERT_NO_FATAL_FAILURE(start());
    click_button();
    const XWindow box = wait_for_box();
    ASSERT_NE(box, 0u) << "no error box";
    EXPECT_EQ(x_.long_property(box, "WM_TRANSIENT_FOR"), std::vector<unsigned long>{main_});
    EXPECT_EQ(atom_names(x_, box, "_NET_WM_WINDOW_TYPE"), std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DIALOG"});
    const auto state = atom_names(x_, box, "_NET_WM_STATE");
    for (const char* wanted : {"_NET_WM_STATE_MODAL", "_NET_WM_STATE_SKIP_TASKBAR"}) {
        EXPECT_NE(std::find(state.begin(), state.end(), wanted), state.end()) << wanted;
    }
    // Motif hints: functions and decorations given; move and close only, no resize, minimise or maximise.
    const auto motif = x_.long_property(box, "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 3u);
    EXPECT_EQ(motif[0] & 3u, 3u);
    EXPECT_EQ(motif[1], 4u | 32u);
    EXPECT_EQ(motif[2] & (4u | 32u | 64u), 0u);
    // Size hints: the smallest size is the largest, which is the box's.
    const auto size = x_.long_property(box, "WM_NORMAL_HINTS");
    ASSERT_GE(size.size(), 9u);
    const Rect where = x_.geometry(box);
    EXPECT_EQ(size[0] & (16u | 32u), 16u | 32u);
    EXPECT_EQ(std::vector<unsigned long>(size.begin() + 5, size.begin() + 9),
              (std::vector<unsigned long>{static_cast<unsigned long>(where.w), static_cast<unsigned long>(where.h),
                                          static_cast<unsigned long>(where.w), static_cast<unsigned long>(where.h)}));
    close_box(box, XK_Escape);
}

// Rows of the box that hold text (black), counted as bands of consecutive rows.
int text_lines(const Image& box) {
    int bands = 0;
    bool in_band = false;
    for (int y = 0; y < box.height; ++y) {
        bool black = false;
        for (int x = 0; x < box.width && !black; ++x) black = box.at(x, y) == 0;
        if (black && !in_band) ++bands;
        in_band = black;
    }
    return bands;
}

// A path of some 400 characters without a space: the box stays well inside the screen and breaks the
// path over several lines instead of cutting it off.
TEST_F(WindowTest, ABoxShowsALongPathOverSeveralLinesWithinTheScreen) {
    move_program_to(std::string(190, 'x') + "/" + std::string(190, 'x'));
    ASSERT_NO_FATAL_FAILURE(start());
    click_button();
    const XWindow box = wait_for_box();
    ASSERT_NE(box, 0u) << "no error box";
    const std::string text = x_.text_property(box, kBoxTextProperty).value_or("");
    EXPECT_EQ(text, "Cannot open file \"" + background_path() + "\". No such file or directory.");
    const Rect where = x_.geometry(box);
    EXPECT_LE(where.w, 1280 * 3 / 5);
    EXPECT_GE(where.x, 0);
    EXPECT_GE(where.y, 0);
    EXPECT_LE(where.y + where.h, 1024);
    // About 6 pixels a character on lines of at most 700: five lines.
    EXPECT_GE(text_lines(box_image(box)), 4);
    close_box(box, XK_Escape);
}

struct SmallScreen {
    int width, height;
    int path_bytes;  // of the background picture's path, which the error box shows
    bool scrolls;
};

void PrintTo(const SmallScreen& s, std::ostream* out) {
    *out << s.width << "x" << s.height << ", a path of " << s.path_bytes << " bytes";
}

class SmallScreenTest : public WindowTest, public ::testing::WithParamInterface<SmallScreen> {
protected:
    SmallScreenTest() : WindowTest(GetParam().width, GetParam().height) {}

    // The main window reaches past this screen's edges, where nothing can be read back: the program
    // is ready once its button is drawn, the same in two looks.
    void start_on_small_screen() {
        program_ = std::make_unique<Program>(executable_, elsewhere_, xvfb_.display_name(), folder_ + "/stderr.txt");
        main_ = x_.wait_for_window(kCaption);
        ASSERT_NE(main_, 0u) << "the main window did not appear";
        Image previous;
        ASSERT_TRUE(wait_until([&] {
            Image now = x_.capture(main_, kButton);
            const bool settled =
                !now.rgb.empty() && drawn_bounds(now) == Rect{0, 0, kButton.w, kButton.h} && now.rgb == previous.rgb;
            previous = std::move(now);
            return settled;
        })) << "the window never showed its button";
    }
};

// A path as long as the system takes, in a box on a small screen under openbox: the box and its frame
// stay on the screen with OK below the text, the text scrolls by the keyboard where it is too long
// for the screen (End shows other lines, Home the first ones again), and OK keeps the focus meanwhile.
TEST_P(SmallScreenTest, ABoxWithTheLongestPathFitsTheScreenWithOkInSight) {
    const SmallScreen screen = GetParam();
    // Folders of 200 bytes or fewer, so that folder_/<folders>/Облака.bmp has exactly path_bytes.
    const std::size_t folders_bytes = static_cast<std::size_t>(screen.path_bytes) - folder_.size() -
                                      std::string("/").size() - std::string("/Облака.bmp").size();
    std::string folders;
    while (folders.size() < folders_bytes) folders += (folders.size() % 201 == 200) ? '/' : 'x';
    ASSERT_NE(folders.back(), '/');
    move_program_to(folders);
    ASSERT_EQ(background_path().size(), static_cast<std::size_t>(screen.path_bytes));
    ASSERT_NO_FATAL_FAILURE(start_window_manager());
    ASSERT_NO_FATAL_FAILURE(start_on_small_screen());
    click_button();
    const XWindow box = wait_for_box();
    ASSERT_NE(box, 0u) << "no error box";
    EXPECT_EQ(x_.text_property(box, kBoxTextProperty),
              "Cannot open file \"" + background_path() + "\". No such file or directory.");

    const Rect frame = outer_frame(x_, box);
    EXPECT_GE(frame.x, 0);
    EXPECT_GE(frame.y, 0);
    EXPECT_LE(frame.x + frame.w, screen.width);
    EXPECT_LE(frame.y + frame.h, screen.height);

    // Below the text only OK is drawn, 12 pixels above the box's bottom edge.
    const Image first = box_image(box);
    const int strip = 12 + 23 + 6;
    const Image bottom{first.width, strip, {first.rgb.end() - strip * first.width, first.rgb.end()}};
    const Rect ok = drawn_bounds(bottom);
    EXPECT_EQ(ok.w, 75);
    EXPECT_EQ(ok.h, 23);
    EXPECT_EQ(ok.y + ok.h + 12, strip);

    // The text, above OK (whose focus mark shows once a key is pressed).
    const auto text_part = [&](const Image& image) {
        return std::vector<std::uint32_t>(image.rgb.begin(), image.rgb.end() - strip * image.width);
    };
    x_.key(box, XK_End);
    const bool moved = wait_until([&] { return text_part(box_image(box)) != text_part(first); }, 2s);
    EXPECT_EQ(moved, screen.scrolls) << "End " << (screen.scrolls ? "did not scroll" : "scrolled");
    if (moved) {
        x_.key(box, XK_Home);
        EXPECT_TRUE(wait_until([&] { return text_part(box_image(box)) == text_part(first); }))
            << "Home did not scroll back";
    }
    close_box(box, XK_Return);
}

INSTANTIATE_TEST_SUITE_P(Box, SmallScreenTest,
                         ::testing::Values(SmallScreen{800, 600, 3900, false}, SmallScreen{640, 480, 4095, true}),
                         [](const auto& param) {
                             return std::to_string(param.param.width) + "x" + std::to_string(param.param.height);
                         });

class DensityTest : public WindowTest, public ::testing::WithParamInterface<int> {};

// At 144 pixels per inch everything in a box is half as large again: margins, the error sign, OK.
TEST_P(DensityTest, TheErrorBoxHasTheProportionsOfTheWindow) {
    const int ppi = GetParam();
    const auto scaled = [ppi](int pixels) { return (pixels * ppi + 48) / 96; };
    x_.set_desktop_resources("Xft.dpi:\t" + std::to_string(ppi) + "\n");
    bmpwrite::write_file(background_path(), {'X', 'Y', 'n', 'o', 't', ' ', 'a', ' ', 'b', 'm', 'p'});
    ASSERT_NO_FATAL_FAILURE(start());
    const Rect window = x_.geometry(main_);
    const Rect button = at_density(kButton, ppi);
    x_.click(window.x + button.x + button.w / 2, window.y + button.y + button.h / 2);
    const XWindow box = wait_for_box();
    ASSERT_NE(box, 0u) << "no error box";
    const Image pixels = box_image(box);

    Rect sign{pixels.width, pixels.height, 0, 0};
    for (int y = 0; y < pixels.height; ++y) {
        for (int x = 0; x < pixels.width; ++x) {
            if (!is_error_red(pixels.at(x, y))) continue;
            sign.w = std::max(sign.w, x + 1);
            sign.h = std::max(sign.h, y + 1);
            sign.x = std::min(sign.x, x);
            sign.y = std::min(sign.y, y);
        }
    }
    EXPECT_NEAR(sign.x, scaled(12), 1);
    EXPECT_NEAR(sign.y, scaled(12), 1);
    EXPECT_NEAR(sign.w - sign.x, scaled(32), 1);
    EXPECT_NEAR(sign.h - sign.y, scaled(32), 1);

    // Below the sign (the one line of text sits beside it) only OK is drawn.
    const int below = scaled(12) + scaled(32) + 1;
    Image bottom{pixels.width, pixels.height - below, {pixels.rgb.begin() + below * pixels.width, pixels.rgb.end()}};
    const Rect ok = drawn_bounds(bottom);
    EXPECT_EQ(ok.w, scaled(75));
    EXPECT_EQ(ok.h, scaled(23));
    EXPECT_EQ(below + ok.y + ok.h + scaled(12), pixels.height);
    EXPECT_GE(pixels.width, scaled(150));
    close_box(box, XK_Escape);
}

INSTANTIATE_TEST_SUITE_P(Box, DensityTest, ::testing::Values(96, 144),
                         [](const auto& param) { return std::to_string(param.param) + "dpi"; });

// Under openbox the main window's outer frame is where the description puts it, and a box's outer
// frame (the window manager's border included) is centred on the screen.
TEST_F(WindowTest, UnderAWindowManagerTheFramesArePlacedAsOnTheClassicDesktop) {
    ASSERT_NO_FATAL_FAILURE(start_window_manager());
    ASSERT_NO_FATAL_FAILURE(start());
    const auto outer = [&](XWindow window) {
        std::vector<unsigned long> frame;
        wait_until([&] { return (frame = x_.cardinal_property(window, "_NET_FRAME_EXTENTS")).size() == 4; });
        const Rect client = x_.geometry(window);
        if (frame.size() != 4) return client;
        const auto [left, right, top, bottom] =
            std::array<int, 4>{static_cast<int>(frame[0]), static_cast<int>(frame[1]), static_cast<int>(frame[2]),
                               static_cast<int>(frame[3])};
        return Rect{client.x - left, client.y - top, client.w + left + right, client.h + top + bottom};
    };
    EXPECT_EQ(outer(main_), kDesignedFrame);

    click_button();
    const XWindow box = wait_for_box();
    ASSERT_NE(box, 0u) << "no error box";
    const Rect frame = outer(box);
    EXPECT_NEAR(frame.x + frame.w / 2.0, 640, 1);
    EXPECT_NEAR(frame.y + frame.h / 2.0, 512, 1);
    const auto allowed = atom_names(x_, box, "_NET_WM_ALLOWED_ACTIONS");
    for (const char* refused : {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ"}) {
        EXPECT_EQ(std::find(allowed.begin(), allowed.end(), refused), allowed.end()) << refused;
    }
    close_box(box, XK_Escape);
}

// While a click works (on a large picture or a slow disk), the pointer over the window shows the busy
// cursor, and the normal one again once it is over. Here the click is held inside its read of the
// background until the cursor has been seen, so it is still working then, however fast the machine.
TEST_F(WindowTest, ThePointerShowsTheBusyCursorWhileAClickWorks) {
    const Picture background = patterned_background(300, 200), overlay = patterned_overlay();
    bmpwrite::write_file(background_path(), background.bmp());
    bmpwrite::write_file(overlay_path(), overlay.bmp());
    HeldReads held(background_path(), top_);
    ProgramOptions options;
    held.add_to(options);
    ASSERT_NO_FATAL_FAILURE(start(options));
    const xdriver::CursorImage busy = x_.font_cursor_image(XC_watch);
    // Inside the window, away from the button.
    const Rect where = x_.geometry(main_);
    x_.move_pointer(where.x + kClientArea.w * 7 / 8, where.y + kClientArea.h * 7 / 8);
    const xdriver::CursorImage idle = x_.cursor_image();
    ASSERT_NE(idle, busy);
    const Image expected = expected_painting(background, overlay);

    click_button();
    ASSERT_TRUE(held.wait_until_reached()) << "the click never read the background";
    EXPECT_TRUE(wait_until([&] { return x_.cursor_image() == busy; })) << "no busy cursor during the click";
    held.release();
    expect_client(expected, "after the click");
    EXPECT_TRUE(wait_until([&] { return x_.cursor_image() == idle; })) << "the busy cursor stayed";
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Startup, WithoutADisplayTheProgramSaysSoInOneLineAndEndsWithCode1) {
    const std::string folder = make_temp_dir("keyblend-start-XXXXXX");
    const struct {
        const char* display;
        const char* message;
    } cases[] = {
        {"", "keyblend: no display (DISPLAY is not set)\n"},
        {":65000", "keyblend: cannot open display \":65000\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display);
        Program program(KEYBLEND_EXECUTABLE, folder, c.display, folder + "/stderr.txt");
        EXPECT_EQ(program.wait_exit(), 1);
        EXPECT_EQ(read_file(folder + "/stderr.txt"), c.message);
    }
    fs::remove_all(folder);
}

}  // namespace
