#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "platform/forms/ApplicationIcon.h"
#include "platform/forms/FormLayout.h"
#include "platform/forms/Forms.h"
#include "platform/forms/FrameExtents.h"
#include "platform/forms/PushButton.h"
#include "platform/forms/Style.h"
#include "platform/forms/WindowCanvas.h"

namespace {

// Escape does not close a form; the close box, the window menu and Alt+F4 do.
void form_window_callback(Fl_Widget* widget, void*) {
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    widget->hide();
}

// FLTK's callback, a plain function, hands the click on to the button it was registered for; whatever
// escapes the handler goes to the application's error box.
void click_trampoline(Fl_Widget*, void* data) {
    auto* button = static_cast<TButton*>(data);
    Application->HandleEvent([button] { button->Click(); });
}

// Single-buffered: what the canvas paints outside draw() stays on screen until the next expose, as
// on the classic platform.
std::unique_ptr<Fl_Window> create_window(const forms::FormLayout& layout, Fl_Font font, int font_size) {
    auto window =
        std::make_unique<Fl_Window>(layout.left, layout.top, std::max(layout.width, 1), std::max(layout.height, 1));
    window->copy_label(layout.caption.c_str());
    window->color(forms::style::to_fl_color(layout.color));
    window->labelfont(font);
    window->labelsize(font_size);
    window->callback(form_window_callback);
    return window;
}

}  // namespace

struct TForm::Impl {
    forms::WindowCanvas canvas;
    std::vector<std::unique_ptr<TComponent>> components;
    // Declared after the components: destroyed first, with the widgets that point at them.
    std::unique_ptr<Fl_Window> window;
    graphics::Rect frame;  // the outer frame the description gives
    bool shown_once = false;
    // Where the window manager's border is known only once the window is mapped.
    std::unique_ptr<forms::FramePlacement> placement;
};

TForm::TForm() : impl_(std::make_unique<Impl>()) {}

TForm::~TForm() = default;

TCanvas* TForm::Canvas() { return &impl_->canvas; }

void TButton::Click() {
    if (OnClick) OnClick(this);
}

void TForm::LoadFromDescription(std::string_view description, const forms::ClassInfo& members,
                                const std::optional<forms::Geometry>& placement) {
    // Designed at one density, shown at the display's: sizes and font follow it.
    const forms::FormLayout layout =
        forms::scaled_layout(forms::read_form_layout(forms::parse_form_description(description), members),
                             forms::style::screen_pixels_per_inch());
    const Fl_Font font = forms::style::font_for(layout.font.name);
    const int font_size = std::clamp(std::abs(layout.font.height), 1, 200);
    const Fl_Color text_color = forms::style::to_fl_color(layout.font.color);

    auto window = create_window(layout, font, font_size);
    std::vector<std::unique_ptr<TComponent>> components;
    // Children in tab order, as the platform's focus moves.
    std::vector<const forms::ButtonLayout*> ordered;
    for (const auto& b : layout.buttons) ordered.push_back(&b);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto* a, const auto* b) { return a->tab_order < b->tab_order; });
    for (const forms::ButtonLayout* b : ordered) {
        auto button = std::make_unique<TButton>();
        button->Name = b->name;
        auto* widget = new forms::PushButton(b->left, b->top, b->width, b->height);
        widget->copy_label(b->caption.c_str());
        widget->labelfont(font);
        widget->labelsize(font_size);
        widget->labelcolor(text_color);
        widget->callback(click_trampoline, button.get());
        if (const forms::PublishedMethod* handler = b->on_click) {
            button->OnClick = [this, invoke = handler->invoke](TObject* sender) { invoke(*this, sender); };
        }
        b->field->bind(*this, *button);
        components.push_back(std::move(button));
    }
    // Sizeable: the window manager offers resizing, minimising and maximising. The controls keep their
    // place and size, as components without anchors do: all that grows is an empty box at the
    // bottom-right corner, which every control lies above and to the left of.
    window->resizable(new Fl_Box(window->w(), window->h(), 0, 0));
    window->end();
    window->size_range(120, 40);

    impl_->window = std::move(window);
    impl_->canvas.attach(impl_->window.get());
    impl_->components = std::move(components);
    impl_->frame = {layout.left, layout.top, layout.width, layout.height};
    if (placement) impl_->frame = forms::apply_geometry(*placement, impl_->frame, Fl::w(), Fl::h());
    Name = layout.name;
}

void TForm::Show() {
    Fl_Window* window = impl_->window.get();
    if (window == nullptr) return;
    const bool first = !impl_->shown_once;
    // The description gives the outer frame, which a small screen may not hold; a window manager adds
    // its border outside the window, and FLTK asks it to keep the window itself where it is placed
    // (static gravity).
    graphics::Rect frame;
    std::optional<forms::FrameExtents> border;
    if (first) {
        impl_->shown_once = true;
        frame = forms::fit_in_work_area(impl_->frame, forms::work_area());
        border = forms::query_frame_extents();
        forms::place(*window, forms::client_in_frame(frame, border.value_or(forms::FrameExtents{})));
        if (const Fl_RGB_Image* icon = forms::application_icon()) window->icon(icon);
        window->xclass("keyblend");
    }
    window->show();
    if (first && !border) {
        impl_->placement = std::make_unique<forms::FramePlacement>(*window, [window, frame](const auto& known) {
            forms::place(*window, forms::client_in_frame(frame, known));
        });
    }
    // The first control in tab order has the keyboard focus, as on the classic platform.
    if (window->children() > 0) window->child(0)->take_focus();
}

bool TForm::Visible() const { return impl_->window != nullptr && impl_->window->shown(); }

int TForm::ClientWidth() const { return impl_->window != nullptr ? impl_->window->w() : 0; }

int TForm::ClientHeight() const { return impl_->window != nullptr ? impl_->window->h() : 0; }
