// Large pictures' memory in the real window. A click reads of an uncompressed picture only what the
// window shows. An interlaced PNG is decoded whole, and keeps the rows the window shows at their full
// width until its last pass; that memory is kept for the next click, which reuses it instead of taking
// as much again, and a few seconds without a click give it back to the system, so the idle program is
// back near the resident memory it had before its first click.

#include <gtest/gtest.h>

#include <X11/cursorfont.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/system/PixelPool.h"
#include "tests/e2e/WindowFixture.h"
#include "tools/bmpwrite/BmpWriter.h"
#include "tools/bmpwrite/EmbeddedStreams.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;
using Clock = std::chrono::steady_clock;

// Pure black stripes (keyed out), near-black blue 1 (kept), `colour` and shades of it, across the
// whole overlay so that the corner stretched into the window shows keying and scaling alike.
Picture striped_overlay(int width, int height, std::uint32_t colour) {
    Picture picture{width, height, {}};
    picture.rgb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            switch ((x / 37 + y / 23) % 4) {
                case 0: picture.rgb.push_back(0); break;
                case 1: picture.rgb.push_back(0x000001); break;
                case 2: picture.rgb.push_back(colour); break;
                default:
                    picture.rgb.push_back((colour & 0xFF00FF) | static_cast<std::uint32_t>((x + y) % 256) << 8);
                    break;
            }
        }
    }
    return picture;
}

// The picture as a BMP file holding an interlaced PNG stream, whose every pass comes back to the rows.
std::vector<std::uint8_t> interlaced_png(const Picture& picture) {
    bmpwrite::PngPicture png;
    png.width = picture.width;
    png.height = picture.height;
    png.interlaced = true;
    for (const std::uint32_t rgb : picture.rgb) {
        for (const int shift : {16, 8, 0}) png.samples.push_back(static_cast<std::uint16_t>(rgb >> shift & 0xFF));
    }
    return bmpwrite::write_bmp(
        bmpwrite::embedded_picture(bmpwrite::BI_PNG, picture.width, picture.height, bmpwrite::png_stream(png)));
}

constexpr long kMiB = 1024;  // in KiB

// 4000 x 3000 pictures stored uncompressed (48 MB of pixel words at 32 bits): the click reads and
// composes only the corner the window shows, and paints it as the whole composition would.
TEST_F(WindowTest, AClickOnLargeUncompressedPicturesTakesOnlyWhatTheWindowShows) {
    const Picture background = patterned_background(4000, 3000), overlay = striped_overlay(2000, 1500, 0x20C0F0);
    bmpwrite::write_file(background_path(), background.bmp());
    bmpwrite::write_file(overlay_path(), overlay.bmp());
    ProgramOptions options;
    options.asan_options = kFlatMemoryAsanOptions;
    ASSERT_NO_FATAL_FAILURE(start(options));
    const long before = resident_kib(program_->pid());
    click_button();
    expect_client(expected_painting(background, overlay), "after the click");
    const long after = resident_kib(program_->pid());
    EXPECT_LE(after - before, 8 * kMiB) << "resident memory (KiB): " << before << " before the click, " << after
                                        << " after it";
}

TEST_F(WindowTest, LargePicturesMemoryIsReusedByTheNextClickAndGivenBackAfterAFewIdleSeconds) {
    // Pictures of one size, unscaled: the shown rows at full width (11 MB of pixel words, above the size
    // whose memory is kept) take one block, which serves the background's and then the overlay's decode.
    const Picture background = patterned_background(6000, 1000);
    const Picture overlays[2] = {striped_overlay(6000, 1000, 0xFF8000), striped_overlay(6000, 1000, 0x20C0F0)};
    const long rows_kib = static_cast<long>(background.width) * kClientArea.h * 4 / 1024;
    ASSERT_GT(static_cast<std::size_t>(rows_kib) * 1024, sys::kSmallPictureBytes);
    bmpwrite::write_file(background_path(), interlaced_png(background));
    bmpwrite::write_file(overlay_path(), interlaced_png(overlays[0]));
    // The second click's overlay, of the same size, moved in place of the first between the clicks.
    const std::string next_overlay = folder_ + "/next.bmp";
    bmpwrite::write_file(next_overlay, interlaced_png(overlays[1]));

    ProgramOptions options;
    options.asan_options = kFlatMemoryAsanOptions;
    ASSERT_NO_FATAL_FAILURE(start(options));
    const Image expected[2] = {expected_painting(background, overlays[0]), expected_painting(background, overlays[1])};
    ASSERT_NE(expected[0].rgb, expected[1].rgb);

    // A click is over once its busy cursor has gone again: the handler has returned and freed both
    // pictures. The pointer rests on the button, where the click leaves it.
    const Rect where = x_.geometry(main_);
    x_.move_pointer(where.x + xdriver::button_centre().x, where.y + xdriver::button_centre().y);
    const xdriver::CursorImage idle = x_.cursor_image(), busy = x_.font_cursor_image(XC_watch);
    ASSERT_NE(idle, busy);
    const pid_t pid = program_->pid();
    const auto click_and_wait = [&](const Image& painting, const char* what) {
        click_button();
        // The painting shows while the handler still runs (under the busy cursor): only the idle
        // cursor after it says that the handler is over.
        expect_client(painting, what);
        EXPECT_TRUE(wait_until([&] { return x_.cursor_image() == idle; })) << what << ": the busy cursor stayed";
    };

    const long before = resident_kib(pid);
    ASSERT_GT(before, 0);
    click_and_wait(expected[0], "the first click");
    ASSERT_FALSE(HasFailure());
    const long after_first = resident_kib(pid);
    fs::rename(next_overlay, overlay_path());
    const long before_second = resident_kib(pid);
    click_and_wait(expected[1], "the second click");
    ASSERT_FALSE(HasFailure());
    const Clock::time_point second_over = Clock::now();
    const long after_second = resident_kib(pid);

    // Given back within a few seconds: polled for kKeptFor and twelve seconds more.
    long idle_rss = resident_kib(pid);
    const bool given_back = wait_until([&] { return (idle_rss = resident_kib(pid)) <= before + 10 * kMiB; },
                                       std::chrono::duration_cast<std::chrono::milliseconds>(sys::kKeptFor) + 12s);
    const auto until_given_back =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - second_over).count();

    const std::string figures = "resident memory (KiB): " + std::to_string(before) + " before the first click, " +
                                std::to_string(after_first) + " after it, " + std::to_string(before_second) +
                                " before the second, " + std::to_string(after_second) + " after it, " +
                                std::to_string(idle_rss) + " at " + std::to_string(until_given_back) +
                                " ms after it; the shown rows at full width: " + std::to_string(rows_kib);
    std::cout << figures << "\n";
    RecordProperty("rss_kib_before_first_click", static_cast<int>(before));
    RecordProperty("rss_kib_after_first_click", static_cast<int>(after_first));
    RecordProperty("rss_kib_before_second_click", static_cast<int>(before_second));
    RecordProperty("rss_kib_after_second_click", static_cast<int>(after_second));
    RecordProperty("rss_kib_idle", static_cast<int>(idle_rss));
    RecordProperty("ms_from_second_click_to_idle_rss", static_cast<int>(until_given_back));

    // Held after each click: most of the picture's memory stays resident, waiting for the next.
    EXPECT_GE(after_first - before, rows_kib * 3 / 4) << "not kept after the first click; " << figures;
    EXPECT_GE(before_second - before, rows_kib * 3 / 4) << "not kept until the second click; " << figures;
    EXPECT_GE(after_second - before, rows_kib * 3 / 4) << "not kept after the second click; " << figures;
    // Reused: the second click's pictures take the kept memory, not as much again beside it.
    EXPECT_LE(after_second - after_first, 4 * kMiB) << "the second click did not reuse the memory; " << figures;
    EXPECT_TRUE(given_back) << "not given back within 10 MiB of the start; " << figures;
}

}  // namespace
