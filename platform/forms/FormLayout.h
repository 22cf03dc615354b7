#pragma once
// What a form description means for a form class: the window's and the buttons' properties, checked
// against the names the class publishes. No window is created here.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/forms/FormDescription.h"
#include "platform/forms/Forms.h"

namespace forms {

inline constexpr std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (r << 16) | (g << 8) | b;
}
inline constexpr std::uint32_t button_face_rgb = rgb(212, 208, 200);  // clBtnFace in the classic scheme

struct FontLayout {
    std::string name = "MS Sans Serif";
    int height = -11;  // negative: character height in pixels
    std::uint32_t color = 0;
    int charset = 1;  // DEFAULT_CHARSET
    bool bold = false, italic = false, underline = false, strike_out = false;
};

struct ButtonLayout {
    std::string name;
    int left = 0, top = 0, width = 75, height = 25;
    std::string caption;
    int tab_order = 0;
    std::string on_click;  // a published method's name, or empty
};

struct FormLayout {
    std::string name;
    std::string class_name;
    int left = 0, top = 0, width = 320, height = 240;  // outer frame
    std::string caption;
    std::uint32_t color = button_face_rgb;
    FontLayout font;
    bool old_create_order = false;
    int pixels_per_inch = 96;
    int text_height = 13;
    std::vector<ButtonLayout> buttons;
};

// Raises EParserError, naming the line, for an object, class, property, value or method that the
// form class does not know.
FormLayout read_form_layout(const ObjectDescription& root, const TClassInfo& members);

// The layout for a display of `screen_pixels_per_inch` when it was designed at the layout's own
// density: sizes, the buttons' places and the font grow or shrink in proportion, rounded to the
// nearest pixel (halves away from zero); the window's screen position stays.
FormLayout scaled_layout(const FormLayout& layout, int screen_pixels_per_inch);

}  // namespace forms
