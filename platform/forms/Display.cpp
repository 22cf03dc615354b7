#include "platform/forms/Display.h"

#include <FL/Fl.H>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/forms/KeyRepeat.h"
#include "platform/forms/x11/XServer.h"

namespace forms {
namespace {

std::string& program_name() {
    static std::string name;
    return name;
}

bool opening = false;

// FLTK calls this for what it cannot go on from; while the display is being opened, that is the display.
[[noreturn]] void fatal(const char* format, ...) {
    if (opening) {
        const char* display = std::getenv("DISPLAY");
        report_start_failure(program_name(), std::string("cannot open display \"") + (display ? display : "") + "\"");
    } else {
        char text[512];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        report_start_failure(program_name(), text);
    }
    std::exit(1);
}

}  // namespace

void report_start_failure(const std::string& program, const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), what.c_str());
}

void open_display(const std::string& program) {
    if (x11::connected()) return;
    program_name() = program;
    Fl::fatal = fatal;
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        report_start_failure(program, "no display (DISPLAY is not set)");
        std::exit(1);
    }
    opening = true;
    x11::open_connection();
    opening = false;
    // A held key then sends presses alone, and its repeats can be told from new presses.
    x11::report_held_keys_as_presses();
    track_key_repeats();
}

}  // namespace forms
