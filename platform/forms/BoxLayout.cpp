#include "platform/forms/BoxLayout.h"

#include <algorithm>

#include "platform/forms/ClassicLook.h"

namespace forms {
namespace {

constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kOkWidth = 75;
constexpr int kOkHeight = 23;
constexpr int kComfortableTextWidth = 480;
constexpr int kMinBoxWidth = 150;
constexpr int kScrollbarWidth = 16;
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
    const auto scaled = [&](int pixels) {
        return scale_pixels(pixels, metrics.pixels_per_inch, kDesignedPixelsPerInch);
    };
    const int margin = scaled(kMargin);
    const int icon = with_icon ? scaled(kIconSize) : 0;
    const int beside_text = margin + (with_icon ? icon + margin : 0) + margin;
    const int ok_w = scaled(kOkWidth), ok_h = scaled(kOkHeight);
    const int room_w = std::max(1, metrics.room_width);
    const int text_room_w = std::max(1, room_w - beside_text);
    const int text_room_h = metrics.room_height - (margin + margin + ok_h + margin);
    const int line_height = std::max(1, metrics.line_height);

    const int comfortable = std::min(scaled(kComfortableTextWidth), text_room_w);
    const int widest_text = std::clamp(metrics.screen_width * 3 / 5 - beside_text, comfortable, text_room_w);
    int wrap = std::max(comfortable, widest_word(text, widest_text, metrics.text_width));

    BoxLayout box;
    box.lines = break_lines(text, wrap, metrics.text_width);
    const auto too_tall = [&] { return static_cast<long long>(box.lines.size()) * line_height > text_room_h; };
    if (too_tall() && wrap < text_room_w) {
        wrap = text_room_w;
        box.lines = break_lines(text, wrap, metrics.text_width);
    }
    if (too_tall()) {
        box.scrollbar_width = scaled(kScrollbarWidth);
        wrap = std::max(1, text_room_w - box.scrollbar_width);
        box.lines = break_lines(text, wrap, metrics.text_width);
    }
    int text_w = 1;
    for (const std::string& line : box.lines) text_w = std::max(text_w, metrics.text_width(line));
    box.text_height = static_cast<int>(box.lines.size()) * line_height;
    const int view_h = box.scrolls() ? std::max(line_height, text_room_h / line_height * line_height) : box.text_height;
    const int view_w = text_w + box.scrollbar_width;

    const int content_h = std::max(icon, view_h);
    box.width = std::min(room_w, std::max({beside_text + view_w, ok_w + 2 * margin, scaled(kMinBoxWidth),
                                           metrics.caption_width(caption) + scaled(kTitleBarRoom)}));
    box.height = margin + content_h + margin + ok_h + margin;
    if (with_icon) box.icon = {margin, margin, icon, icon};
    // The text sits level with the icon's middle when it is shorter than the icon.
    box.text = {margin + (with_icon ? icon + margin : 0), margin + (content_h - view_h) / 2, view_w, view_h};
    box.ok = {(box.width - ok_w) / 2, box.height - margin - ok_h, ok_w, ok_h};
    return box;
}

}  // namespace forms
