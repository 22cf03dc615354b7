// A hundred clicks in the real window, good files and failing ones in turn: every click leaves nothing
// behind, so the program's resident memory stays flat and LeakSanitizer finds nothing at its end.

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "tests/e2e/WindowFixture.h"
#include "tools/bmpwrite/BmpWriter.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

// Cycles through four kinds of click, one good and three failing. The files are rewritten before
// each click, so no step depends on what the one before it left on disk.
TEST_F(WindowTest, AHundredClicksAlternatingGoodAndFailingFilesKeepMemoryFlatAndReleaseEverything) {
    ProgramOptions options;
    options.asan_options = kFlatMemoryAsanOptions;
    ASSERT_NO_FATAL_FAILURE(start(options));

    // Two good overlays, so that every good click changes what the window shows.
    const Picture background = patterned_background(120, 90);
    // The good clicks are 1, 5, 9 and so on, where click / 4 is 0, 1, 2, so the two overlays take
    // turns. If their paintings were equal, expect_client would pass at once on the old one.
    const Picture good[2] = {patterned_overlay(0xFF8000), patterned_overlay(0x20C040)};
    const Image expected[2] = {expected_painting(background, good[0]), expected_painting(background, good[1])};
    ASSERT_NE(expected[0].rgb, expected[1].rgb);

    const std::string missing_overlay = "Cannot open file \"" + overlay_path() + "\". No such file or directory.";
    long rss_at_10 = 0, rss_at_100 = 0;
    for (int click = 1; click <= 100; ++click) {
        const int step = (click - 1) % 4;
        std::string text;
        // Repairs the background that step 2 overwrites with three bytes; without it step 3 would
        // fail on the background instead of the overlay.
        bmpwrite::write_file(background_path(), background.bmp());
        switch (step) {
            case 0: bmpwrite::write_file(overlay_path(), good[(click / 4) % 2].bmp()); break;
            case 1:
                fs::remove(overlay_path());
                text = missing_overlay;
                break;
            case 2:
                bmpwrite::write_file(overlay_path(), good[0].bmp());
                bmpwrite::write_file(background_path(), {'B', 'M', 'x'});
                text = "Bitmap image is not valid.";
                break;
            case 3:
                bmpwrite::write_file(overlay_path(), bmpwrite::bmp24(0, 4, {}));
                text = "87";
                break;
        }
        click_button();
        if (text.empty()) {
            expect_client(expected[(click / 4) % 2], "after a good click");
        } else {
            const XWindow box = wait_for_box();
            ASSERT_NE(box, 0u) << "no box at click " << click;
            EXPECT_EQ(x_.text_property(box, kBoxTextProperty), text) << "at click " << click;
            close_box(box, XK_Return);
        }
        // expect_client and close_box record failures without stopping the test, so this ends the
        // loop at the first bad click.
        ASSERT_FALSE(HasFailure()) << "at click " << click;
        // What the program takes during its first ten clicks belongs to the baseline and is not
        // counted as growth.
        if (click == 10) rss_at_10 = resident_kib(program_->pid());
        if (click == 100) rss_at_100 = resident_kib(program_->pid());
    }

    std::cout << "resident memory: " << rss_at_10 << " KiB at click 10, " << rss_at_100 << " KiB at click 100\n";
    RecordProperty("rss_kib_at_click_10", static_cast<int>(rss_at_10));
    RecordProperty("rss_kib_at_click_100", static_cast<int>(rss_at_100));
    // resident_kib gives -1 when it finds no figure, which would make the difference meaningless.
    ASSERT_GT(rss_at_10, 0);
    // Over the 90 clicks between the samples this allows about 11 KiB a click; smaller leaks are
    // left to LeakSanitizer's report, which expect_clean_exit looks for.
    EXPECT_LT(rss_at_100 - rss_at_10, 1024) << "resident memory grew by " << rss_at_100 - rss_at_10 << " KiB";

    expect_clean_exit();
}

}  // namespace
