// The window and its boxes as window managers treat them: where the frames go when the window
// manager tells its border only after mapping, a main window on a small dense screen, a box that is
// minimised, a key held down before the window opened, and the button above every painting.

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <string>
#include <thread>

#include "tests/e2e/WindowFixture.h"
#include "tools/bmpwrite/BmpWriter.h"
#include "tools/xdriver/DamageWatch.h"
#include "tools/xdriver/StandInWindowManager.h"

namespace {

using namespace e2e;
using namespace std::chrono_literals;

// KWin tells a window's border only once the window is mapped: the outer frames still go where they
// belong, the main window's where its description places it and at its size, a box's centred on the
// screen.
TEST_F(WindowTest, FramesArePlacedWhereTheBorderIsKnownOnlyAfterMapping) {
    const xdriver::Border border{2, 3, 30, 4};
    const xdriver::StandInWindowManager window_manager(xvfb_.display_name(), border, x_);
    ASSERT_NO_FATAL_FAILURE(start());
    Rect client;
    const Rect expected{kDesignedFrame.x + border.left, kDesignedFrame.y + border.top,
                        kDesignedFrame.w - border.left - border.right, kDesignedFrame.h - border.top - border.bottom};
    EXPECT_TRUE(wait_until([&] { return (client = x_.geometry(main_)) == expected; }))
        << "the client area is at " << ::testing::PrintToString(client);

    x_.click(client.x + xdriver::button_centre().x, client.y + xdriver::button_centre().y);
    const XWindow box = wait_for_box();
    ASSERT_NE(box, 0u) << "no error box";
    Rect frame;
    EXPECT_TRUE(wait_until([&] {
        frame = outer_frame(x_, box);
        return std::abs(2 * frame.x + frame.w - 1280) <= 2 && std::abs(2 * frame.y + frame.h - 1024) <= 2;
    })) << "the box's frame is at "
        << ::testing::PrintToString(frame);
    close_box(box, XK_Escape);
}

struct Screen {
    int width, height;
    int pixels_per_inch;
    Rect expected;  // the main window's outer frame
};

std::string size_of(const Screen& s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

void PrintTo(const Screen& s, std::ostream* out) { *out << size_of(s) << " at " << s.pixels_per_inch << " dpi"; }

class MainWindowOnSmallScreen : public WindowTest, public ::testing::WithParamInterface<Screen> {
protected:
    MainWindowOnSmallScreen() : WindowTest(GetParam().width, GetParam().height) {}
};

// Scaled to the screen's density, the window never starts larger than the work area, nor across its
// edge, so that its title bar and close button are on the screen; where it fits, it is as designed.
TEST_P(MainWindowOnSmallScreen, TheMainWindowStartsWithinTheWorkArea) {
    x_.set_desktop_resources("Xft.dpi:\t" + std::to_string(GetParam().pixels_per_inch) + "\n");
    ASSERT_NO_FATAL_FAILURE(start_window_manager());
    program_ = std::make_unique<Program>(executable_, elsewhere_, xvfb_.display_name(), folder_ + "/stderr.txt");
    main_ = x_.wait_for_window(kCaption);
    ASSERT_NE(main_, 0u) << "the main window did not appear";
    // openbox frames and places the window after it appears, setting the frame's extents and the window's
    // place one after the other: a look in between sees a frame that never was.
    Rect frame;
    EXPECT_TRUE(wait_until([&] { return (frame = outer_frame(x_, main_)) == GetParam().expected; }))
        << "the main window's frame is at " << ::testing::PrintToString(frame);
}

INSTANTIATE_TEST_SUITE_P(
    Openbox, MainWindowOnSmallScreen,
    ::testing::Values(
        Screen{1280, 1024, 96, kDesignedFrame}, Screen{1024, 768, 96, kDesignedFrame},
        // Wider than the screen and reaching past its bottom: as wide as it, moved left and up to fit.
        Screen{1024, 768, 144, {0, 768 - at_density(kDesignedFrame.h, 144), 1024, at_density(kDesignedFrame.h, 144)}},
        Screen{800, 600, 144, {0, 0, 800, 600}}),
    [](const auto& param) {
        return size_of(param.param) + "at" + std::to_string(param.param.pixels_per_inch) + "dpi";
    });

// openbox offers minimise on a box whatever its hints say, and minimising it takes the main window
// along: the box comes back at once, with the main window, and still answers its keys.
TEST_F(WindowTest, AMinimisedBoxComesBackAtOnce) {
    ASSERT_NO_FATAL_FAILURE(start_window_manager());
    ASSERT_NO_FATAL_FAILURE(start());
    click_button();
    const XWindow box = wait_for_box();
    ASSERT_NE(box, 0u) << "no error box";
    ASSERT_TRUE(wait_until([&] { return x_.wm_state(box) == 1; })) << "openbox did not take the box";
    x_.minimise(box);
    std::this_thread::sleep_for(300ms);  // time for the window manager to hide what it hides
    EXPECT_TRUE(wait_until([&] { return x_.wm_state(box) == 1 && x_.viewable(box); }, 2s)) << "the box stayed hidden";
    EXPECT_TRUE(wait_until([&] { return x_.wm_state(main_) == 1 && x_.viewable(main_); }, 2s))
        << "the main window stayed hidden";
    close_box(box, XK_Escape);
}

// A key already down when the window opens (held for another program, or by a stuck key) presses
// nothing, however long it repeats; let go and pressed again, it clicks.
TEST_F(WindowTest, AKeyHeldBeforeTheWindowOpenedClicksOnlyOncePressedAgain) {
    ASSERT_NO_FATAL_FAILURE(start_window_manager());
    x_.hold_key(XK_Return);
    ASSERT_NO_FATAL_FAILURE(start());
    // Past the server's auto-repeat delay: the key has sent its repeats to the window.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(x_.wait_for_window_with(kBoxTextProperty, 0ms), 0u) << "a box opened for the held key";
    x_.release_key(XK_Return);
    x_.press(main_, {XK_Return});
    const XWindow box = wait_for_box();
    ASSERT_NE(box, 0u) << "Return pressed again did not click";
    close_box(box, XK_Escape);
}

// What a click paints never touches the button, not even for an instant before the button is drawn
// again: a compositing window manager may show any instant of it.
TEST_F(WindowTest, APaintingNeverDrawsOverTheButton) {
    const Picture background = patterned_background(300, 200), first = patterned_overlay(0xFF8000);
    bmpwrite::write_file(background_path(), background.bmp());
    bmpwrite::write_file(overlay_path(), first.bmp());
    ASSERT_NO_FATAL_FAILURE(start());
    // The first key press shows the button's focus mark; the second click is watched.
    x_.press(main_, {XK_Return});
    EXPECT_TRUE(wait_until([&] { return same_outside(client(), expected_painting(background, first), kButton); }))
        << "the first click did not paint";
    const Picture overlay = patterned_overlay(0x20C040);
    bmpwrite::write_file(overlay_path(), overlay.bmp());
    xdriver::DamageWatch watch(xvfb_.display_name(), main_);
    x_.press(main_, {XK_Return});
    Image shown;
    ASSERT_TRUE(wait_until([&] {
        shown = client();
        return same_outside(shown, expected_painting(background, overlay), kButton);
    })) << "the second click did not paint";
    const std::vector<Rect>& drawn = watch.drawn();
    EXPECT_FALSE(drawn.empty());
    for (const Rect& r : drawn) {
        const bool apart = r.x >= kButton.x + kButton.w || r.x + r.w <= kButton.x || r.y >= kButton.y + kButton.h ||
                           r.y + r.h <= kButton.y;
        EXPECT_TRUE(apart) << "drawn over the button: " << ::testing::PrintToString(r);
    }
}

}  // namespace
