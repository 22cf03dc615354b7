#pragma once
// The program relies on this so that a box shows every character of its message, however long a path.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace forms {

// The width of a piece of text in pixels, as the box's font draws it.
using TextWidth = std::function<int(std::string_view)>;

// `text` in lines no wider than `max_width`: broken at a space where one fits, else, for a word wider
// than a whole line, between two characters (never inside a UTF-8 sequence). The spaces at a break
// are dropped, so no line is made of spaces alone. Line feeds in the text end lines. Nothing else is
// dropped, so every character shows; a line holds at least one character, however narrow
// `max_width` is, except the one line of an empty paragraph (two line feeds in a row).
std::vector<std::string> break_lines(std::string_view text, int max_width, const TextWidth& width);

}  // namespace forms
