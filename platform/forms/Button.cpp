#include "platform/forms/Button.h"

#include "platform/forms/FormLayout.h"
#include "platform/forms/Forms.h"
#include "platform/forms/PushButton.h"

void TButton::Click() {
    if (OnClick) OnClick(this);
}

namespace forms {
namespace {

// FLTK's callback, a plain function, hands the click on to the button it was registered for.
void click_trampoline(Fl_Widget*, void* data) {
    auto* button = static_cast<TButton*>(data);
    Application->HandleEvent([button] { button->Click(); });
}

}  // namespace

Fl_Button* create_button_widget(TButton& button, const ButtonLayout& layout, Fl_Font font, int font_size,
                                Fl_Color text_color) {
    auto* widget = new PushButton(layout.left, layout.top, layout.width, layout.height);
    widget->copy_label(layout.caption.c_str());
    widget->labelfont(font);
    widget->labelsize(font_size);
    widget->labelcolor(text_color);
    widget->callback(click_trampoline, &button);
    return widget;
}

}  // namespace forms
