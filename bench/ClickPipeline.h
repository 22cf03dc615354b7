#pragma once
// The click's work without its window, timed step by step: the same compose() as Button1Click.

#include <cstdint>
#include <string>
#include <vector>

#include "compositing/Compose.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/Rect.h"

namespace bench {

struct ClickTimes {  // seconds
    double load_background = 0;
    double load_overlay = 0;
    double convert = 0;
    double key = 0;
    double blend = 0;
    double total() const { return load_background + load_overlay + convert + key + blend; }
};

// Leaves the composition in `background`; returns the blend's result. Platform errors propagate.
// With a region, only that part is composed, as the window's click composes what its client area shows.
BlendResult run_click(const std::string& background_file, const std::string& overlay_file, TBitmap& background,
                      ClickTimes* times = nullptr, const graphics::Rect* region = nullptr);

// FNV-1a (64 bits) over the picture's pixel words, row by row from the top, bytes as in memory.
std::uint64_t pixel_checksum(TBitmap& picture);

// The part of `picture`, painted with its top-left corner at x,y, that a client area of `visible_width`
// x `visible_height` shows.
graphics::Rect visible_part(TBitmap& picture, int x, int y, int visible_width, int visible_height);

// What painting does before handing pixels to the display, as the window's canvas does it, without a
// display: the B,G,R,A rows of the part of the picture that the window shows, painted at x,y, turned
// into R,G,B one line at a time by the program's own converter. Returns a sum over the lines' bytes so
// the work cannot be optimised away.
std::uint64_t prepare_visible_rgb(TBitmap& picture, int x, int y, int visible_width, int visible_height,
                                  std::vector<std::uint8_t>& line);

}  // namespace bench
