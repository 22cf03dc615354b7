#include "platform/forms/BoxLayout.h"

#include <algorithm>

#include "platform/forms/Density.h"

namespace forms {
namespace {

constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kOkWidth = 75;
constexpr int kOkHeight = 23;
constexpr int kComfortableTextWidth = 480;
constexpr int kMinBoxWidth = 150;
// Beside the caption a title bar holds the window's icon and its buttons: close, and minimise and
// maximise where the window manager keeps them on dialogs (openbox does), with some space between.
constexpr int kTitleBarRoom = 128;

// The widest word of `text`, capped at `limit`: how far the box must grow to keep words whole.
int widest_word(const std::string& text, int limit, const TextWidth& width) {
    int widest = 0;
    std::size_t start = 0;
    while (start <= text.size() && widest < limit) {
        const std::size_t end = std::min(text.find_first_of(" \n", start), text.size());
        widest = std::max(widest, width(std::string_view(text).substr(start, end - start)));
        start = end + 1;
    }
    return std::min(widest, limit);
}

}  // namespace

BoxLayout lay_out_box(const std::string& caption, const std::string& text, bool with_icon, const BoxMetrics& metrics) {
    const auto scaled = [&](int pixels) { return scale_pixels(pixels, metrics.pixels_per_inch, kDesignedPixelsPerInch); };
    const int margin = scaled(kMargin);
    const int icon = with_icon ? scaled(kIconSize) : 0;
    const int beside_text = margin + (with_icon ? icon + margin : 0) + margin;

    const int comfortable = scaled(kComfortableTextWidth);
    const int widest_text = std::max(comfortable, metrics.screen_width * 3 / 5 - beside_text);
    const int wrap = std::max(comfortable, widest_word(text, widest_text, metrics.text_width));

    BoxLayout box;
    box.lines = break_lines(text, wrap, metrics.text_width);
    int text_w = 1;
    for (const std::string& line : box.lines) text_w = std::max(text_w, metrics.text_width(line));
    const int text_h = static_cast<int>(box.lines.size()) * metrics.line_height;

    const int content_h = std::max(icon, text_h);
    const int ok_w = scaled(kOkWidth), ok_h = scaled(kOkHeight);
    box.width = std::max({beside_text + text_w, ok_w + 2 * margin, scaled(kMinBoxWidth),
                          metrics.caption_width(caption) + scaled(kTitleBarRoom)});
    box.height = margin + content_h + margin + ok_h + margin;
    if (with_icon) box.icon = {margin, margin, icon, icon};
    // The text sits level with the icon's middle when it is shorter than the icon.
    box.text = {margin + (with_icon ? icon + margin : 0), margin + (content_h - text_h) / 2, text_w, text_h};
    box.ok = {(box.width - ok_w) / 2, box.height - margin - ok_h, ok_w, ok_h};
    return box;
}

}  // namespace forms
