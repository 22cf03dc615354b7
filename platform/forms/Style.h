#pragma once
// The look shared by every window: the classic scheme, its face colour and the fonts.

#include <FL/Enumerations.H>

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

// The dialog font: "MS Sans Serif" at 11 pixels on a 96-pixels-per-inch display, or what stands in
// for it.
Fl_Font font();
int font_size();
Fl_Color face_color();

}  // namespace forms::style
