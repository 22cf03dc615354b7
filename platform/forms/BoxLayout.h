#pragma once
// The program relies on this for the size and arrangement of its message and error boxes.

#include <string>
#include <vector>

#include "platform/forms/LineBreaking.h"
#include "platform/graphics/Rect.h"

namespace forms {

// What the layout needs to know of the display and the fonts.
struct BoxMetrics {
    int pixels_per_inch = 96;
    int screen_width = 1280;  // of the work area the box is centred in
    int room_width = 1280;    // the most the box's own area may take: the work area less the
    int room_height = 1024;   // window manager's frame around the box
    int line_height = 13;     // of the text font
    TextWidth text_width;     // in the text font
    TextWidth caption_width;  // in the title font
};

struct BoxLayout {
    int width = 0, height = 0;  // the box's client area
    graphics::Rect icon;        // empty without an icon
    graphics::Rect text;        // where the text shows, with its scroll bar when it scrolls
    int text_height = 0;        // of all the lines; more than text.h when the text scrolls
    int scrollbar_width = 0;    // at the right of `text`; 0 when the text does not scroll
    graphics::Rect ok;
    std::vector<std::string> lines;

    bool scrolls() const { return scrollbar_width > 0; }
};

// Proportions of the classic box at 96 pixels per inch, all scaled with the density: margins of 12,
// a 32-pixel icon, an OK button of 75 x 23. Text wraps at spaces within 480 pixels; a longer word
// widens the box up to three fifths of the screen, beyond which it is broken between characters. The
// box is never narrower than 150 pixels nor than its caption with the title bar's icon and buttons.
// Whatever the text, the box fits its room: text too tall for it at that width takes the room's whole
// width, and where it is still too tall it scrolls in whole lines beside a scroll bar (16 pixels),
// so that every character can be reached and OK is always in sight.
BoxLayout lay_out_box(const std::string& caption, const std::string& text, bool with_icon, const BoxMetrics& metrics);

}  // namespace forms
