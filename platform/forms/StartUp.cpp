#include "platform/forms/StartUp.h"

#include <FL/Fl.H>

#include <cstdio>
#include <cstdlib>

#include "platform/forms/Display.h"
#include "platform/forms/Forms.h"

namespace forms {
namespace {

std::optional<Geometry>& requested_geometry() {
    static std::optional<Geometry> geometry;
    return geometry;
}

}  // namespace

void start_up(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    const CommandLine line = parse_command_line(arguments);
    const std::string program = Application->Title();
    switch (line.action) {
        case CommandLine::Action::Help:
            std::fputs(usage(program).c_str(), stdout);
            std::exit(0);
        case CommandLine::Action::Version:
            std::printf("%s %s\n", program.c_str(), KEYBLEND_VERSION);
            std::exit(0);
        case CommandLine::Action::Refuse:
            report_start_failure(program, line.refusal);
            std::exit(2);
        case CommandLine::Action::Run:
            break;
    }
    // The display is opened by name from DISPLAY, which then names it for the program's own children too.
    if (line.display) setenv("DISPLAY", line.display->c_str(), 1);
    requested_geometry() = line.geometry;
}

Frame requested_frame(Frame designed) {
    if (!requested_geometry()) return designed;
    return apply_geometry(*requested_geometry(), designed, Fl::w(), Fl::h());
}

}  // namespace forms
