#pragma once
// Where a click paints the composed picture in the main window: the top-left corner of the picture, in
// the client area's pixels. The program paints there (app/Unit1.cpp), and the tools and window tests
// that check what it paints expect it there (tools/xdriver/ProgramWindow.h).

namespace paint_origin {

inline constexpr int kLeft = 0;
inline constexpr int kTop = 0;

}  // namespace paint_origin
