#pragma once
// The program relies on this for Button1 on screen: the widget that a TButton's layout describes.

#include <FL/Enumerations.H>

class Fl_Button;
class TButton;

namespace forms {

struct ButtonLayout;

// A push button placed, captioned and lettered as `layout` says, in the window being built; its click,
// by mouse or keyboard, runs `button`'s OnClick through the application's error display.
Fl_Button* create_button_widget(TButton& button, const ButtonLayout& layout, Fl_Font font, int font_size,
                                Fl_Color text_color);

}  // namespace forms
