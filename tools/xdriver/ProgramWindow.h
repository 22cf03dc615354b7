#pragma once
// The program's main window as the tools that drive it and the window tests know it: what its form
// description (resources/Unit1.dfm) says, read by the program's own reader when the driver is built and
// laid out at 96 pixels per inch, as on the driver's Xvfb, with nothing framing it; and where a click
// paints.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/forms/MessageBox.h"
#include "resources/PaintOrigin.h"
#include "tools/xdriver/Image.h"

namespace xdriver {

// The X property on which the program's boxes publish their text.
using forms::kBoxTextProperty;

struct ProgramWindow {
    std::string caption;  // the title the window is found by
    Point place;          // the outer frame's top-left corner on the screen
    Rect client;          // 0,0 and the description's outer size: no window manager frames it
    Rect button;          // Button1, in the client area
    std::uint32_t face;   // the form's colour, 0x00RRGGBB
};

const ProgramWindow& program_window();

// Where Button1Click lays the composed picture's top-left corner: the program's own constants
// (resources/PaintOrigin.h), to which the window tests hold it.
inline constexpr Point kPaintOrigin{paint_origin::kLeft, paint_origin::kTop};

// The button's centre in the client area: where a click on it goes.
Point button_centre();

// `window`, a capture of the client area, with a picture of `width` x `height` (0x00RRGGBB, rows from
// the top) painted as a click paints it: its top-left corner at `origin`, clipped to the client area,
// and around the button.
Image with_painting(const Image& window, int width, int height, const std::vector<std::uint32_t>& rgb,
                    Point origin = kPaintOrigin);

// The smallest rectangle holding every pixel that is not the face colour.
Rect drawn_bounds(const Image& image);

// Whether `now`, a capture of the client area, shows the window ready for a click: the face colour in
// its corner, something drawn inside the edges of what is drawn (the button's caption, whose font is
// still being opened when its edges are first drawn), and no change since `before`, the capture before.
bool shows_ready_window(const Image& now, const Image& before);

}  // namespace xdriver
