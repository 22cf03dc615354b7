// Where the windows' outer frames go: the main window within the work area, a client area inside its
// frame, a box centred with its border.

#include <gtest/gtest.h>

#include "platform/forms/FrameExtents.h"
#include "tests/forms/ScreenRect.h"

namespace forms {
namespace {

using ScreenRect = graphics::Rect;

TEST(Placement, AFrameKeepsItsPlaceWhereItFitsAndIsShrunkAndMovedInWhereItDoesNot) {
    const struct {
        const char* what;
        ScreenRect frame, work, expected;
    } cases[] = {
        {"fits", {133, 164, 696, 480}, {0, 0, 1280, 1024}, {133, 164, 696, 480}},
        {"fits exactly", {0, 0, 1024, 768}, {0, 0, 1024, 768}, {0, 0, 1024, 768}},
        {"144 dpi on 1024 x 768", {133, 164, 1044, 720}, {0, 0, 1024, 768}, {0, 48, 1024, 720}},
        {"crosses the right and bottom edges", {700, 700, 400, 300}, {0, 0, 1024, 768}, {624, 468, 400, 300}},
        {"crosses the left and top edges", {-50, -20, 400, 300}, {0, 0, 1024, 768}, {0, 0, 400, 300}},
        {"a panel on top and on the left", {133, 10, 696, 480}, {40, 30, 984, 738}, {133, 30, 696, 480}},
        {"larger than a work area that does not start at 0",
         {133, 164, 1044, 720},
         {40, 30, 600, 500},
         {40, 30, 600, 500}},
        {"no work area known", {133, 164, 696, 480}, {0, 0, 0, 0}, {133, 164, 696, 480}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fit_in_work_area(c.frame, c.work), c.expected);
    }
}

TEST(Placement, TheClientAreaIsTheFrameLessItsBorder) {
    EXPECT_EQ(client_in_frame({133, 164, 696, 480}, {1, 1, 20, 1}), (ScreenRect{134, 184, 694, 459}));
    EXPECT_EQ(client_in_frame({133, 164, 696, 480}, {}), (ScreenRect{133, 164, 696, 480}));
    // A border wider than the frame still leaves a window.
    EXPECT_EQ(client_in_frame({0, 0, 10, 10}, {8, 8, 8, 8}), (ScreenRect{8, 8, 1, 1}));
}

TEST(Placement, ABoxsOuterFrameIsCentredInTheWorkArea) {
    const struct {
        FrameExtents border;
        ScreenRect work, expected;
    } cases[] = {
        {{}, {0, 0, 1280, 1024}, {440, 462, 400, 100}},
        {{2, 3, 30, 4}, {0, 0, 1280, 1024}, {439, 475, 400, 100}},
        {{0, 0, 0, 0}, {100, 50, 1180, 974}, {490, 487, 400, 100}},
    };
    for (const auto& c : cases) {
        const ScreenRect client = centred_client(400, 100, c.border, c.work);
        EXPECT_EQ(client, c.expected);
        // The frame's centre is the work area's, to the pixel that halving rounds away.
        const auto frame_centre_x2 = 2 * (client.x - c.border.left) + client.w + c.border.left + c.border.right;
        const auto frame_centre_y2 = 2 * (client.y - c.border.top) + client.h + c.border.top + c.border.bottom;
        EXPECT_NEAR(static_cast<double>(frame_centre_x2), static_cast<double>(2 * c.work.x + c.work.w), 1);
        EXPECT_NEAR(static_cast<double>(frame_centre_y2), static_cast<double>(2 * c.work.y + c.work.h), 1);
    }
}

}  // namespace
}  // namespace forms
