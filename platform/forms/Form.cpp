#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

#include "platform/forms/ApplicationIcon.h"
#include "platform/forms/FormLayout.h"
#include "platform/forms/Forms.h"
#include "platform/forms/FrameExtents.h"
#include "platform/forms/Placement.h"
#include "platform/forms/PushButton.h"
#include "platform/forms/Style.h"
#include "platform/forms/WindowCanvas.h"

namespace {

// The form's window. Single-buffered: what the canvas paints outside draw() stays on screen until
// the next expose, as on the classic platform.
class FormWindow : public Fl_Window {
public:
    using Fl_Window::Fl_Window;

    void resize(int x, int y, int w, int h) override {
        const bool new_size = w != this->w() || h != this->h();
        // Children keep their place and size, as components without anchors do.
        std::vector<std::array<int, 4>> kept;
        for (int n = 0; n < children(); ++n) {
            const Fl_Widget* c = child(n);
            kept.push_back({c->x(), c->y(), c->w(), c->h()});
        }
        Fl_Window::resize(x, y, w, h);
        for (int n = 0; n < children() && static_cast<std::size_t>(n) < kept.size(); ++n) {
            const auto& g = kept[static_cast<std::size_t>(n)];
            child(n)->resize(g[0], g[1], g[2], g[3]);
        }
        if (new_size) redraw();
    }
};

// Escape does not close a form; the close box, the window menu and Alt+F4 do.
void form_window_callback(Fl_Widget* widget, void*) {
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    widget->hide();
}

std::unique_ptr<FormWindow> create_window(const forms::FormLayout& layout, Fl_Font font, int font_size) {
    auto window =
        std::make_unique<FormWindow>(layout.left, layout.top, std::max(layout.width, 1), std::max(layout.height, 1));
    window->copy_label(layout.caption.c_str());
    window->color(forms::style::to_fl_color(layout.color));
    window->labelfont(font);
    window->labelsize(font_size);
    window->callback(form_window_callback);
    return window;
}

}  // namespace

struct TForm::Impl {
    explicit Impl(TForm& form) : canvas(form) {}

    forms::WindowCanvas canvas;
    std::vector<std::unique_ptr<TComponent>> components;
    // Declared after the components: destroyed first, with the widgets that point at them.
    std::unique_ptr<FormWindow> window;
    forms::ScreenRect frame;  // the outer frame the description gives
    bool shown_once = false;
    // Where the window manager's border is known only once the window is mapped.
    std::unique_ptr<forms::FramePlacement> placement;
};

TForm::TForm() : impl_(std::make_unique<Impl>(*this)) {}

TForm::~TForm() = default;

TCanvas* TForm::Canvas() { return &impl_->canvas; }

Fl_Window* TForm::window() const { return impl_->window.get(); }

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
        forms::create_button_widget(*button, *b, font, font_size, text_color);
        if (const forms::PublishedMethod* handler = b->on_click) {
            button->OnClick = [this, invoke = handler->invoke](TObject* sender) { invoke(*this, sender); };
        }
        b->field->bind(*this, *button);
        components.push_back(std::move(button));
    }
    window->end();
    // Sizeable: the window manager offers resizing, minimising and maximising.
    window->resizable(window.get());
    window->size_range(120, 40);

    impl_->window = std::move(window);
    impl_->components = std::move(components);
    forms::Frame frame{layout.left, layout.top, layout.width, layout.height};
    if (placement) frame = forms::apply_geometry(*placement, frame, Fl::w(), Fl::h());
    impl_->frame = {frame.left, frame.top, frame.width, frame.height};
    Name = layout.name;
}

void TForm::Show() {
    FormWindow* window = impl_->window.get();
    if (window == nullptr) return;
    const bool first = !impl_->shown_once;
    // The description gives the outer frame, which a small screen may not hold; a window manager adds
    // its border outside the window, and FLTK asks it to keep the window itself where it is placed
    // (static gravity).
    forms::ScreenRect frame;
    std::optional<forms::FrameExtents> border;
    if (first) {
        impl_->shown_once = true;
        forms::ScreenRect work;
        Fl::screen_work_area(work.x, work.y, work.w, work.h, 0);
        frame = forms::fit_in_work_area(impl_->frame, work);
        border = forms::query_frame_extents();
        const forms::ScreenRect client = forms::client_in_frame(frame, border.value_or(forms::FrameExtents{}));
        window->resize(client.x, client.y, client.w, client.h);
        if (const Fl_RGB_Image* icon = forms::application_icon()) window->icon(icon);
        window->xclass("keyblend");
    }
    window->show();
    if (first && !border) {
        impl_->placement = std::make_unique<forms::FramePlacement>(*window, [window, frame](const auto& known) {
            const forms::ScreenRect client = forms::client_in_frame(frame, known);
            window->resize(client.x, client.y, client.w, client.h);
        });
    }
    // The first control in tab order has the keyboard focus, as on the classic platform.
    if (window->children() > 0) window->child(0)->take_focus();
}

bool TForm::Visible() const { return impl_->window != nullptr && impl_->window->shown(); }

int TForm::ClientWidth() const { return impl_->window != nullptr ? impl_->window->w() : 0; }

int TForm::ClientHeight() const { return impl_->window != nullptr ? impl_->window->h() : 0; }
