#pragma once
// The X property on which the program's message boxes publish their text, so that the tools that drive
// the window (and its tests) can read what a box says.

namespace forms {

inline constexpr const char* kBoxTextProperty = "_KEYBLEND_TEXT";

}  // namespace forms
