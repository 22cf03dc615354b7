#pragma once
// The program relies on this for the box ShowMessage opens and for the application's error box.

#include <string>

namespace forms {

enum class BoxIcon { NoIcon, ErrorIcon };

// The X property on which a box publishes its text, so that the tools that drive the window (and its
// tests) can read what the box says.
inline constexpr const char* kBoxTextProperty = "_KEYBLEND_TEXT";

// Shows a box captioned `caption`, centred on the screen, a modal dialog of the program's main window,
// and returns when it is closed (OK, Return, Space or Escape); the control that had the keyboard focus
// has it again. The box publishes its text on its X window as the UTF8_STRING property kBoxTextProperty.
void show_box(const std::string& caption, const std::string& text, BoxIcon icon);

}  // namespace forms
