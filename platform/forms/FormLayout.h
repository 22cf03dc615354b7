#pragma once
// The program relies on this to turn TFORM1 into Form1's and Button1's geometry, texts and binding.
// Every name is checked against what the form class publishes; no window is created here.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/forms/ClassicLook.h"
#include "platform/forms/FormDescription.h"
#include "platform/forms/Published.h"

namespace forms {

// Only what the window uses is kept; Font.Charset and Font.Style are left to the font that stands in
// for the family.
struct FontLayout {
    std::string name = "MS Sans Serif";
    int height = -11;  // negative: character height in pixels
    std::uint32_t color = 0;
};

struct ButtonLayout {
    std::string name;
    int left = 0, top = 0, width = 75, height = 25;
    std::string caption;
    int tab_order = 0;
    const PublishedField* field = nullptr;      // the form class's field for this button
    const PublishedMethod* on_click = nullptr;  // the handler OnClick names, or none
};

struct FormLayout {
    std::string name;
    int left = 0, top = 0, width = 320, height = 240;  // outer frame
    std::string caption;
    std::uint32_t color = kButtonFace;
    FontLayout font;
    int pixels_per_inch = 96;
    std::vector<ButtonLayout> buttons;
};

// Raises EParserError, naming the line, for an object, class, property or method that the form class
// does not know, and for a value the window uses that is of the wrong kind or out of range. The values
// of the designer's properties that mean nothing here (Font.Charset, Font.Style, OldCreateOrder,
// TextHeight) are not looked at. The layout points into `members`, which must outlive it.
FormLayout read_form_layout(const ObjectDescription& root, const ClassInfo& members);

// The layout for a display of `screen_pixels_per_inch` when it was designed at the layout's own
// density: sizes, the buttons' places and the font grow or shrink in proportion, rounded to the
// nearest pixel (halves away from zero); the window's screen position stays.
FormLayout scaled_layout(const FormLayout& layout, int screen_pixels_per_inch);

}  // namespace forms
