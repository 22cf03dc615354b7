#include <FL/Fl.H>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "keyblend/Version.h"
#include "platform/forms/BusyCursor.h"
#include "platform/forms/Forms.h"
#include "platform/forms/KeyRepeat.h"
#include "platform/forms/MessageBox.h"
#include "platform/forms/Resources.h"
#include "platform/forms/Style.h"
#include "platform/forms/x11/XServer.h"

namespace {

TApplication the_application;

std::string upper_case(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// "<program>: <what>" on standard error: the form of every start-up failure.
void report_start_failure(const std::string& program, const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), what.c_str());
}

std::string& program_name() {
    static std::string name;
    return name;
}

bool opening = false;

// FLTK calls this for what it cannot go on from; while the display is being opened, that is the display.
[[noreturn]] __attribute__((format(printf, 1, 2))) void fatal(const char* format, ...) {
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

// Connects to the display (once), with held keys reported as repeated presses and no releases in
// between. Without a display the program cannot start: one line on standard error names the program
// and the display ("keyblend: cannot open display \":5\"", "keyblend: no display (DISPLAY is not
// set)") and the program ends with code 1. FLTK's own fatal errors take the same form from then on.
void open_display(const std::string& program) {
    if (forms::x11::connected()) return;
    program_name() = program;
    Fl::fatal = fatal;
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        report_start_failure(program, "no display (DISPLAY is not set)");
        std::exit(1);
    }
    opening = true;
    forms::x11::open_connection();
    opening = false;
    // A held key then sends presses alone, and its repeats can be told from new presses.
    forms::x11::report_held_keys_as_presses();
    forms::track_key_repeats();
}

}  // namespace

void forms::start_up(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    const CommandLine line = parse_command_line(arguments);
    const std::string program = Application->Title();
    switch (line.action) {
        case CommandLine::Action::Help: std::fputs(usage(program).c_str(), stdout); std::exit(0);
        case CommandLine::Action::Version: std::printf("%s %s\n", program.c_str(), KEYBLEND_VERSION); std::exit(0);
        case CommandLine::Action::Refuse: report_start_failure(program, line.refusal); std::exit(2);
        case CommandLine::Action::Run: break;
    }
    // The display is opened by name from DISPLAY, which then names it for the program's own children too.
    if (line.display) setenv("DISPLAY", line.display->c_str(), 1);
    Application->requested_geometry_ = line.geometry;
}

TApplication* Application = &the_application;

void TApplication::Initialize() {
    open_display(Title());
    forms::style::apply();
}

void TApplication::adopt_form(std::unique_ptr<TForm> form, const forms::ClassInfo& members) {
    std::string failure;
    try {
        const auto description = forms::find_resource(upper_case(members.class_name));
        // The command line's -geometry is the main form's.
        const bool main = main_form_ == nullptr;
        form->LoadFromDescription(
            std::string_view(reinterpret_cast<const char*>(description.data()), description.size()), members,
            main ? requested_geometry_ : std::nullopt);
        if (main) main_form_ = form.get();
        forms_.push_back(std::move(form));
        return;
    } catch (const Exception& e) {
        failure = e.Message();
    }
    // A program whose form cannot be built cannot run: say why, on the terminal and, where there is a
    // display, in the error box, and end with a failure code.
    form.reset();
    report_start_failure(Title(), error_display_text(failure));
    if (const char* display = std::getenv("DISPLAY"); display != nullptr && *display != '\0') {
        ShowException(failure);
    }
    std::exit(1);
}

void TApplication::Run() {
    if (main_form_ == nullptr) return;
    main_form_->Show();
    while (main_form_->Visible()) Fl::wait();
}

std::string TApplication::ExeName() const {
    std::string path(256, '\0');
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) return std::string();
        if (static_cast<std::size_t>(n) < path.size()) {
            path.resize(static_cast<std::size_t>(n));
            return path;
        }
        if (path.size() >= 65536) return std::string();
        path.resize(path.size() * 2);
    }
}

std::string TApplication::Title() const {
    const std::string exe = ExeName();
    std::string name = exe.substr(exe.rfind('/') + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

void TApplication::ShowException(const std::string& message) {
    forms::show_box(Title(), error_display_text(message), forms::BoxIcon::ErrorIcon);
}

void ShowMessage(const std::string& text) { forms::show_box(Application->Title(), text, forms::BoxIcon::NoIcon); }

void TApplication::HandleEvent(const std::function<void()>& handler) {
    std::optional<std::string> escaped;
    {
        const forms::BusyCursor busy;
        try {
            handler();
        } catch (...) {
            escaped = current_exception_message();
        }
    }
    // The handler is over: the error box waits for the user under the normal cursor.
    if (escaped) ShowException(*escaped);
}
