#pragma once
// The program relies on this so that a box shows every character of its message, however long a path.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace forms {

// The width of a piece of text in pixels, as the box's font draws it.
using TextWidth = std::function<int(std::string_view)>;

// `text` in lines no wider than `max_width`: broken at a space where one fits (the space itself is
// dropped), else, for a word wider than a whole line, between two characters (never inside a UTF-8
// sequence). Line feeds in the text end lines. Nothing else is dropped, so every character shows; a
// line holds at least one character, however narrow `max_width` is.
std::vector<std::string> break_lines(std::string_view text, int max_width, const TextWidth& width);

}  // namespace forms
