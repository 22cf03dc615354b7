// The command line as the program reads it: what runs, what prints and ends, what is refused, and
// where -geometry puts the window.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/forms/CommandLine.h"
#include "tests/forms/ScreenRect.h"

namespace {

using forms::CommandLine;
using Frame = graphics::Rect;  // the window's outer frame
using Action = CommandLine::Action;

TEST(CommandLine, RunsPrintsOrRefusesInOneLine) {
    const struct {
        std::vector<std::string> arguments;
        Action action;
        std::optional<std::string> display;
        bool geometry;
        std::string refusal;
    } cases[] = {
        {{}, Action::Run, {}, false, ""},
        {{"--help"}, Action::Help, {}, false, ""},
        {{"--version"}, Action::Version, {}, false, ""},
        {{"--help", "--no-such-option"}, Action::Help, {}, false, ""},
        {{"-display", ":7"}, Action::Run, ":7", false, ""},
        {{"-display=host:1.0"}, Action::Run, "host:1.0", false, ""},
        {{"-geometry", "+0+0", "-display", ":1"}, Action::Run, ":1", true, ""},
        {{"-geometry=800x600"}, Action::Run, {}, true, ""},
        {{"--nonsense"}, Action::Refuse, {}, false, "unknown option \"--nonsense\" (see --help)"},
        {{"-h"}, Action::Refuse, {}, false, "unknown option \"-h\" (see --help)"},
        {{"-displayx", ":1"}, Action::Refuse, {}, false, "unknown option \"-displayx\" (see --help)"},
        {{"picture.bmp"}, Action::Refuse, {}, false, "unexpected argument \"picture.bmp\" (see --help)"},
        {{"-display"}, Action::Refuse, {}, false, "option -display needs a display name (see --help)"},
        {{"-display="}, Action::Refuse, {}, false, "option -display needs a display name (see --help)"},
        {{"-geometry"}, Action::Refuse, {}, false, "option -geometry needs a geometry (see --help)"},
        {{"-geometry", "big"}, Action::Refuse, {}, false, "invalid geometry \"big\" (see --help)"},
        {{"-display", ":1", "--version"}, Action::Version, ":1", false, ""},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& argument : c.arguments) line += " " + argument;
        SCOPED_TRACE(line);
        const CommandLine read = forms::parse_command_line(c.arguments);
        EXPECT_EQ(read.action, c.action);
        EXPECT_EQ(read.refusal, c.refusal);
        if (c.action == Action::Run) {
            EXPECT_EQ(read.display, c.display);
            EXPECT_EQ(read.geometry.has_value(), c.geometry);
        }
    }
}

// Where the frame goes on a 1280 x 1024 screen, designed at 133,164 and 696 x 480.
TEST(Geometry, TakesThePlaceOfTheDesignedFrameAsXProgramsReadIt) {
    const Frame designed{133, 164, 696, 480};
    const struct {
        const char* text;
        std::optional<Frame> frame;  // nothing: not a geometry
    } cases[] = {
        {"800x600", Frame{133, 164, 800, 600}},
        {"=800X600", Frame{133, 164, 800, 600}},
        {"+0+0", Frame{0, 0, 696, 480}},
        {"+10-20", Frame{10, 1024 - 480 - 20, 696, 480}},
        {"-0-0", Frame{1280 - 696, 1024 - 480, 696, 480}},
        {"800x600-5+7", Frame{1280 - 800 - 5, 7, 800, 600}},
        {"32767x1+32767+0", Frame{32767, 0, 32767, 1}},
        {"", std::nullopt},
        {"=", std::nullopt},
        {"800", std::nullopt},
        {"800x", std::nullopt},
        {"x600", std::nullopt},
        {"0x600", std::nullopt},
        {"800x0", std::nullopt},
        {"-800x600", std::nullopt},
        {"800x600+1", std::nullopt},
        {"+1+2+3", std::nullopt},
        {"800x600+1+2 ", std::nullopt},
        {"+-1+2", std::nullopt},
        {"32768x600", std::nullopt},
        {"+32768+0", std::nullopt},
        {"99999999999x1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto geometry = forms::parse_geometry(c.text);
        ASSERT_EQ(geometry.has_value(), c.frame.has_value());
        if (geometry) {
            EXPECT_EQ(forms::apply_geometry(*geometry, designed, 1280, 1024), *c.frame);
        }
    }
}

}  // namespace
