#pragma once
// The application object, forms and buttons, and the message dialog. Forms are built from their form
// description, a resource named "T" + the form's name; components and event handlers are found by name
// in the form class's table of published members.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/system/SysUtils.h"

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

class TForm;

// A component that the form description creates and the form owns.
class TComponent : public TObject {
public:
    std::string Name;
};

class TButton : public TComponent {
public:
    static constexpr std::string_view ClassName() { return "TButton"; }
    TButton();
    ~TButton() override;
    TNotifyEvent OnClick;
    // What a click does: the platform calls it; tests may too.
    void Click();

private:
    friend class TForm;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Binds a name in a form description to a member of the form class.
struct TPublishedField {
    std::string_view name;
    std::string_view class_name;
    void (*bind)(TForm& form, TComponent& component);
};
struct TPublishedMethod {
    std::string_view name;
    void (*invoke)(TForm& form, TObject* sender);
};
struct TClassInfo {
    std::string_view class_name;
    std::vector<TPublishedField> fields;
    std::vector<TPublishedMethod> methods;
};

// Each form class specialises this next to its definition.
template <class Form>
const TClassInfo& published_members();

namespace forms::detail {
template <class M>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
    using Class = C;
    using Type = T;
};
}  // namespace forms::detail

template <auto Field>
TPublishedField published_field(std::string_view name) {
    using Traits = forms::detail::MemberOf<decltype(Field)>;
    using Component = std::remove_pointer_t<typename Traits::Type>;
    return {name, Component::ClassName(), [](TForm& form, TComponent& component) {
                static_cast<typename Traits::Class&>(form).*Field = &dynamic_cast<Component&>(component);
            }};
}

template <auto Method>
TPublishedMethod published_method(std::string_view name) {
    using Traits = forms::detail::MemberOf<decltype(Method)>;
    return {name, [](TForm& form, TObject* sender) {
                (static_cast<typename Traits::Class&>(form).*Method)(sender);
            }};
}

class TForm : public TComponent {
public:
    TForm();
    ~TForm() override;
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    // Paints on the window's client area at once; what it paints stays until the area is next exposed.
    TCanvas* Canvas();

    // Creates the components from a form description and binds them through `members`. Raises
    // EParserError when the description names anything the form does not know.
    void LoadFromDescription(std::string_view description, const TClassInfo& members);

    void Show();
    bool Visible() const;
    // Ends the window as its close box does.
    void Close();

private:
    friend class TApplication;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class TApplication {
public:
    TApplication();
    ~TApplication();

    // Sets the look shared by every window and connects to the display.
    void Initialize();

    // Creates a form from its description (resource "T" + form name upper-cased, e.g. TFORM1); the
    // first form created is the main form.
    template <class Form>
    void CreateForm(Form*& reference) {
        auto form = std::make_unique<Form>();
        reference = form.get();
        adopt_form(std::move(form), published_members<Form>());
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
    void adopt_form(std::unique_ptr<TForm> form, const TClassInfo& members);
    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* main_form_ = nullptr;
};

extern TApplication* Application;

// A modal box centred on the screen, captioned with the application title: the text and OK.
void ShowMessage(const std::string& text);

namespace forms {
// The text of the error display: a full stop is added when the last character's code is above '.'.
std::string error_box_text(const std::string& message);
}  // namespace forms
