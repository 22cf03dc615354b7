#include "bench/ClickPipeline.h"

#include <chrono>

#include "compositing/BlendParameters.h"
#include "compositing/Keying.h"
#include "platform/graphics/AlphaBlend.h"
#include "platform/graphics/PixelLines.h"
#include "platform/graphics/Rect.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point& mark) {
    const auto now = Clock::now();
    const double s = std::chrono::duration<double>(now - mark).count();
    mark = now;
    return s;
}

}  // namespace

int run_click(const std::string& background_file, const std::string& overlay_file, TBitmap& background,
              ClickTimes* times) {
    ClickTimes t;
    TBitmap overlay;
    auto mark = Clock::now();
    background.LoadFromFile(background_file);
    t.load_background = seconds_since(mark);
    overlay.LoadFromFile(overlay_file);
    t.load_overlay = seconds_since(mark);
    background.SetPixelFormat(pf32bit);
    overlay.SetPixelFormat(pf32bit);
    t.convert = seconds_since(mark);
    key_overlay(overlay);
    t.key = seconds_since(mark);
    const int ok = AlphaBlend(background.Canvas()->Handle(), 0, 0, background.Width(), background.Height(),
                              overlay.Canvas()->Handle(), 0, 0, overlay.Width(), overlay.Height(), kOverlayBlend);
    t.blend = seconds_since(mark);
    if (times != nullptr) *times = t;
    return ok;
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

std::uint64_t prepare_visible_rgb(TBitmap& picture, int visible_width, int visible_height,
                                  std::vector<std::uint8_t>& line) {
    // As the window does it: clip to the visible area first, take one ScanLine address per visible row,
    // then hand the display one R,G,B line at a time, converted by the window's own converter.
    const graphics::Rect shown =
        graphics::intersection({0, 0, picture.Width(), picture.Height()}, {0, 0, visible_width, visible_height});
    const auto width = static_cast<std::size_t>(shown.w);
    const auto height = static_cast<int>(shown.h);
    std::vector<const std::uint8_t*> rows;
    rows.reserve(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) rows.push_back(static_cast<const std::uint8_t*>(picture.ScanLine(y)));
    line.resize(width * 3);
    std::uint64_t sum = 0;
    for (const std::uint8_t* in : rows) {
        graphics::bgra_to_rgb(in, line.data(), width);
        if (!line.empty()) sum += line[sum % line.size()];
    }
    return sum;
}

}  // namespace bench
