/*
 * Runs the click's composition without a window and measures it. run_click hands a watcher to
 * compose or compose_region and turns the moments it is called into step durations. The picture it
 * leaves can go to pixel_checksum, which reduces it to one number for comparing, or to
 * prepare_visible_rgb, which repeats the work of painting. Both read four bytes a pixel through
 * ScanLine, so the picture must be 32-bit by then.
 */
#include "bench/ClickPipeline.h"

#include <chrono>

#include "compositing/Compose.h"
#include "platform/graphics/PixelLines.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// The mark moves to the same clock reading the duration was taken with, so no time is lost between
// steps.
double seconds_since(Clock::time_point& mark) {
    const auto now = Clock::now();
    const double s = std::chrono::duration<double>(now - mark).count();
    mark = now;
    return s;
}

}  // namespace

BlendResult run_click(const std::string& background_file, const std::string& overlay_file, TBitmap& background,
                      ClickTimes* times, const graphics::Rect* region) {
    ClickTimes t;
    auto mark = Clock::now();
    // Called as a step ends: the time since the previous call belongs to that step, and a step not
    // reported stays 0.
    const ComposeWatcher watcher = [&](ComposeStep done) {
        const double s = seconds_since(mark);
        switch (done) {
            case ComposeStep::load_background: t.load_background = s; break;
            case ComposeStep::load_overlay: t.load_overlay = s; break;
            case ComposeStep::convert: t.convert = s; break;
            case ComposeStep::key: t.key = s; break;
            case ComposeStep::blend: t.blend = s; break;
        }
    };
    const BlendResult blended = region != nullptr
                                    ? compose_region(background_file, overlay_file, background, *region, watcher)
                                    : compose(background_file, overlay_file, background, watcher);
    // Copied after the composition returns, so an exception leaves the caller's times untouched.
    if (times != nullptr) *times = t;
    return blended;
}

std::uint64_t pixel_checksum(TBitmap& picture) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const auto row_bytes = static_cast<std::size_t>(picture.Width()) * 4;
    for (int y = 0; y < picture.Height(); ++y) {
        const auto* p = static_cast<const std::uint8_t*>(picture.ScanLine(y));
        for (std::size_t i = 0; i < row_bytes; ++i) {
            hash ^= p[i];
            hash *= 0x100000001b3ULL;
        }
    }
    return hash;
}

graphics::Rect visible_part(TBitmap& picture, int x, int y, int visible_width, int visible_height) {
    return graphics::intersection({x, y, picture.Width(), picture.Height()}, {0, 0, visible_width, visible_height});
}

std::uint64_t prepare_visible_rgb(TBitmap& picture, int x, int y, int visible_width, int visible_height,
                                  std::vector<std::uint8_t>& line) {
    // As the window does it: clip to the visible area first, take one ScanLine address per visible row,
    // then hand the display one R,G,B line at a time, converted by the window's own converter.
    const graphics::Rect shown = visible_part(picture, x, y, visible_width, visible_height);
    const auto width = static_cast<std::size_t>(shown.w);
    std::vector<const std::uint8_t*> rows;
    rows.reserve(static_cast<std::size_t>(shown.h));
    for (std::int64_t row = shown.y; row < shown.bottom(); ++row) {
        // Rows are counted in window coordinates: a 40 x 30 picture at -4,3 in a 25 x 10 window
        // shows y 3 to 9, its own rows 0 to 6, each read from 4 pixels (16 bytes) in.
        const auto* first = static_cast<const std::uint8_t*>(picture.ScanLine(static_cast<int>(row - y)));
        rows.push_back(first + 4 * static_cast<std::size_t>(shown.x - x));
    }
    line.resize(width * 3);
    std::uint64_t sum = 0;
    for (const std::uint8_t* in : rows) {
        graphics::bgra_to_rgb(in, line.data(), width);
        // An empty line is skipped, as the remainder would divide by zero.
        if (!line.empty()) sum += line[sum % line.size()];
    }
    return sum;
}

}  // namespace bench
