#pragma once
// The program relies on this for MAINICON as its window's icon.

class Fl_RGB_Image;

namespace forms {

// MAINICON decoded once by our own bitmap reader, as FLTK takes it; null when it cannot be read (a
// window without its icon still works).
const Fl_RGB_Image* application_icon();

}  // namespace forms
