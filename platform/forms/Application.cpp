#include <FL/Fl.H>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <optional>

#include "platform/forms/BusyCursor.h"
#include "platform/forms/Display.h"
#include "platform/forms/Forms.h"
#include "platform/forms/MessageBox.h"
#include "platform/forms/Resources.h"
#include "platform/forms/Style.h"

namespace {

TApplication the_application;

std::string upper_case(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

TApplication* Application = &the_application;

void TApplication::Initialize() {
    forms::open_display(Title());
    forms::style::apply();
}

void TApplication::adopt_form(std::unique_ptr<TForm> form, const forms::ClassInfo& members) {
    std::string failure;
    try {
        const auto description = forms::find_resource(upper_case(members.class_name));
        form->LoadFromDescription(
            std::string_view(reinterpret_cast<const char*>(description.data()), description.size()), members);
        if (main_form_ == nullptr) main_form_ = form.get();
        forms_.push_back(std::move(form));
        return;
    } catch (const Exception& e) {
        failure = e.Message();
    }
    // A program whose form cannot be built cannot run: say why, on the terminal and, where there is a
    // display, in the error box, and end with a failure code.
    form.reset();
    forms::report_start_failure(Title(), error_display_text(failure));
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
