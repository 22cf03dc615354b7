#pragma once
// The program relies on this for the classic look of its window and boxes: scheme, face colour, fonts.

#include <FL/Enumerations.H>

#include <cstdint>
#include <string>

namespace forms::style {

// Classic scheme and face colour, crisp text; once, before the first window.
void apply();

// An FLTK font slot for a family: the family itself where fontconfig has it, else Liberation Sans,
// the metric twin of the classic dialog fonts.
Fl_Font font_for(const std::string& family);

// The display's density as the desktop states it (the Xft.dpi resource), else 96, the density the
// classic look was made at.
int screen_pixels_per_inch();

// A length of the classic look, made at 96 pixels per inch, at the display's density.
int scaled(int designed_pixels);

// The dialog font: "MS Sans Serif" at 11 pixels on a 96-pixels-per-inch display, or what stands in
// for it.
Fl_Font font();
int font_size();
// A stand-in for the title bar's font, to measure captions with: the desktop's sans-serif in bold.
Fl_Font caption_font();
Fl_Color face_color();

// An FLTK colour for 0xRRGGBB.
Fl_Color to_fl_color(std::uint32_t rgb);

}  // namespace forms::style
