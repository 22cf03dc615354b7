#include "platform/forms/CommandLine.h"

#include <charconv>

namespace forms {
namespace {

// X keeps sizes and places in 16 bits: nothing larger can be a window's.
constexpr int kLargestCoordinate = 32767;

// A run of digits at `text`'s start, consumed; nothing when there is none or it overflows.
std::optional<int> take_number(std::string_view& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data() || text.front() == '-' || text.front() == '+') return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

// "+N" or "-N" at `text`'s start, consumed; `negative` says which sign it had.
std::optional<int> take_offset(std::string_view& text, bool& negative) {
    if (text.empty() || (text.front() != '+' && text.front() != '-')) return std::nullopt;
    negative = text.front() == '-';
    text.remove_prefix(1);
    return take_number(text);
}

// The value of an option given as "-name value" or "-name=value"; nothing when it has none.
std::optional<std::string> option_value(const std::vector<std::string>& arguments, std::size_t& i,
                                        std::string_view name) {
    const std::string& argument = arguments[i];
    if (argument.size() > name.size() && argument[name.size()] == '=') return argument.substr(name.size() + 1);
    if (i + 1 >= arguments.size()) return std::nullopt;
    return arguments[++i];
}

// "-name" alone, or "-name=value".
bool is_option(const std::string& argument, std::string_view name) {
    return argument.starts_with(name) && (argument.size() == name.size() || argument[name.size()] == '=');
}

}  // namespace

std::optional<Geometry> parse_geometry(std::string_view text) {
    Geometry g;
    if (text.starts_with('=')) text.remove_prefix(1);
    if (!text.empty() && text.front() != '+' && text.front() != '-') {
        g.width = take_number(text);
        if (!g.width || text.empty() || (text.front() != 'x' && text.front() != 'X')) return std::nullopt;
        text.remove_prefix(1);
        g.height = take_number(text);
        if (!g.height || *g.width == 0 || *g.height == 0) return std::nullopt;
        if (*g.width > kLargestCoordinate || *g.height > kLargestCoordinate) return std::nullopt;
    }
    if (!text.empty()) {
        g.x = take_offset(text, g.x_from_right);
        g.y = take_offset(text, g.y_from_bottom);
        if (!g.x || !g.y || *g.x > kLargestCoordinate || *g.y > kLargestCoordinate) return std::nullopt;
    }
    if (!text.empty() || (!g.width && !g.x)) return std::nullopt;
    return g;
}

graphics::Rect apply_geometry(const Geometry& geometry, graphics::Rect designed, int screen_width, int screen_height) {
    graphics::Rect frame = designed;
    if (geometry.width) frame.w = *geometry.width;
    if (geometry.height) frame.h = *geometry.height;
    if (geometry.x) frame.x = geometry.x_from_right ? screen_width - frame.w - *geometry.x : *geometry.x;
    if (geometry.y) frame.y = geometry.y_from_bottom ? screen_height - frame.h - *geometry.y : *geometry.y;
    return frame;
}

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
    CommandLine line;
    const auto refuse = [&line](std::string why) {
        line.action = CommandLine::Action::Refuse;
        line.refusal = std::move(why) + " (see --help)";
        return line;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help") {
            line.action = CommandLine::Action::Help;
            return line;
        }
        if (argument == "--version") {
            line.action = CommandLine::Action::Version;
            return line;
        }
        if (is_option(argument, "-display")) {
            const auto value = option_value(arguments, i, "-display");
            if (!value || value->empty()) return refuse("option -display needs a display name");
            line.display = *value;
        } else if (is_option(argument, "-geometry")) {
            const auto value = option_value(arguments, i, "-geometry");
            if (!value) return refuse("option -geometry needs a geometry");
            line.geometry = parse_geometry(*value);
            if (!line.geometry) return refuse("invalid geometry \"" + *value + "\"");
        } else if (argument.starts_with('-') && argument != "-") {
            return refuse("unknown option \"" + argument + "\"");
        } else {
            return refuse("unexpected argument \"" + argument + "\"");
        }
    }
    return line;
}

std::string usage(const std::string& program) {
    return "Usage: " + program +
           " [-display DISPLAY] [-geometry WIDTHxHEIGHT+X+Y]\n"
           "Opens a window with one button; each click lays img.bmp over Облака.bmp, both read from\n"
           "the folder that holds the program, and paints the result in the window.\n"
           "\n"
           "  -display DISPLAY    the X display to open, in place of $DISPLAY\n"
           "  -geometry GEOMETRY  the window's outer size and place on the screen, as X programs\n"
           "                      read it: 800x600, +0+0, 800x600-0-0 (from the right and bottom)\n"
           "  --help              show this help and end\n"
           "  --version           show the version and end\n";
}

}  // namespace forms
