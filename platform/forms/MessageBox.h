#pragma once
// The program relies on this for the box ShowMessage opens and for the application's error box;
// ShowMessage (declared in Forms.h) is defined beside the box, in MessageBox.cpp.

#include <string>

namespace forms {

enum class BoxIcon { NoIcon, ErrorIcon };

// Shows a box centred on the screen, a modal dialog of the program's main window, and returns when it is
// closed (OK, Return, Space or Escape); the control that had the keyboard focus has it again. The box
// publishes its text on its X window as the UTF8_STRING property named by kBoxTextProperty
// (BoxTextProperty.h).
void show_box(const std::string& caption, const std::string& text, BoxIcon icon);

}  // namespace forms
