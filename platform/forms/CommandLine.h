#pragma once
// The program relies on this for the usual manners of a command on its command line: --help,
// --version, a clear refusal of what it does not know, and the X toolkit's -display and -geometry.
// Nothing here opens a window; forms::start_up (Forms.h) acts on what is read.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/Rect.h"

namespace forms {

// What -geometry asks for, as X programs read it: [=][WIDTHxHEIGHT][{+-}X{+-}Y]. A minus before X
// (or Y) counts from the screen's right (or bottom) edge to the frame's.
struct Geometry {
    std::optional<int> width, height;
    std::optional<int> x, y;
    bool x_from_right = false, y_from_bottom = false;
};

// Nothing when `text` is not a geometry or asks for an empty window.
std::optional<Geometry> parse_geometry(std::string_view text);

// The outer frame `designed` with what `geometry` gives in its place, on a screen of `screen_width` x
// `screen_height`.
graphics::Rect apply_geometry(const Geometry& geometry, graphics::Rect designed, int screen_width, int screen_height);

struct CommandLine {
    enum class Action { Run, Help, Version, Refuse };
    Action action = Action::Run;
    std::optional<std::string> display;  // -display NAME, in place of DISPLAY
    std::optional<Geometry> geometry;    // -geometry
    std::string refusal;                 // for Refuse: what is wrong, in one line
};

// Reads the arguments that follow the program's name. The first --help or --version wins over
// whatever follows it; an unknown option, an argument where none is taken, an option without its
// value or a bad geometry refuses the whole line.
CommandLine parse_command_line(const std::vector<std::string>& arguments);

// The text --help prints for `program`.
std::string usage(const std::string& program);

}  // namespace forms
