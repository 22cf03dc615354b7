#pragma once
// The program relies on this for Application, Form1 with Button1 and its click, and ShowMessage.
// Errors that escape a click end in the application's error box.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/CommandLine.h"
#include "platform/forms/Published.h"
#include "platform/graphics/Graphics.h"
#include "platform/system/SysUtils.h"

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

// A component that the form description creates and the form owns.
class TComponent : public TObject {
public:
    std::string Name;
};

class TButton : public TComponent {
public:
    static constexpr std::string_view ClassName() { return forms::kButtonClassName; }
    TNotifyEvent OnClick;
    // What a click does: the platform calls it; tests may too.
    void Click();
};

class TForm : public TComponent {
public:
    TForm();
    ~TForm() override;
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    // Paints on the window's client area at once; what it paints stays until the area is next exposed.
    TCanvas* Canvas();

    // Creates the components from a form description and binds them through `members`; `placement`,
    // where given, says where the outer frame goes instead of the description. Raises EParserError
    // when the description names anything the form does not know.
    void LoadFromDescription(std::string_view description, const forms::ClassInfo& members,
                             const std::optional<forms::Geometry>& placement = std::nullopt);

    void Show();
    bool Visible() const;

    // The size of the client area now, in pixels: what the canvas can show. 0 before the form is loaded.
    int ClientWidth() const;
    int ClientHeight() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

namespace forms {
// The platform's start-up, before Application->Initialize: reads the command line. --help and
// --version print on standard output and end the program with 0; anything refused is one line on
// standard error ("keyblend: unknown option "-x" (see --help)") and ends it with 2. -display takes
// the place of DISPLAY; -geometry is kept by the application for its main form.
void start_up(int argc, char** argv);
}  // namespace forms

class TApplication {
public:
    // Sets the look shared by every window and connects to the display.
    void Initialize();

    // Creates a form from its description (resource "T" + form name upper-cased, e.g. TFORM1); the
    // first form created is the main form.
    template <class Form>
    void CreateForm(Form*& reference) {
        auto form = std::make_unique<Form>();
        reference = form.get();
        adopt_form(std::move(form), forms::published_members<Form>());
    }

    // Shows the main form and handles events until it is closed.
    void Run();

    // Full path of the running executable.
    std::string ExeName() const;
    // The executable's file name without its extension.
    std::string Title() const;

    // The error display for an exception that escaped an event handler: a box with the title, the
    // error icon, the text and OK.
    void ShowException(const std::string& message);

    // Runs an event handler, showing whatever escapes it instead of ending the program.
    void HandleEvent(const std::function<void()>& handler);

private:
    friend void forms::start_up(int argc, char** argv);

    void adopt_form(std::unique_ptr<TForm> form, const forms::ClassInfo& members);
    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* main_form_ = nullptr;
    std::optional<forms::Geometry> requested_geometry_;  // -geometry, for the main form
};

extern TApplication* Application;

// A modal box centred on the screen, captioned with the application title: the text and OK.
void ShowMessage(const std::string& text);
