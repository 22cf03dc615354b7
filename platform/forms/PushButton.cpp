#include "platform/forms/PushButton.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include "platform/forms/KeyRepeat.h"

namespace forms {
namespace {

bool is_return(int key) { return key == FL_Enter || key == FL_KP_Enter; }

// Space or Return with Ctrl, Alt or Meta is somebody else's shortcut.
bool clicks(int key) {
    return (key == ' ' || is_return(key)) && (Fl::event_state() & (FL_CTRL | FL_ALT | FL_META)) == 0;
}

}  // namespace

int PushButton::handle(int event) {
    switch (event) {
        case FL_FOCUS: redraw(); return 1;
        case FL_UNFOCUS:
            // Losing the focus with Space down lets the button up without a click.
            if (space_down_) value(0);
            space_down_ = false;
            redraw();
            return 1;
        case FL_KEYBOARD: return key_down(Fl::event_key());
        case FL_KEYUP: return key_up(Fl::event_key());
        default: return Fl_Button::handle(event);
    }
}

int PushButton::key_down(int key) {
    if (!focus_mark_) {
        focus_mark_ = true;
        redraw();
    }
    if (!clicks(key)) return 0;  // Tab, Escape, ...: for the window
    if (is_key_repeat()) return 1;
    if (key == ' ') {
        space_down_ = true;
        value(1);  // pushed in until Space is let go
    } else {
        do_callback();
    }
    return 1;
}

int PushButton::key_up(int key) {
    if (key != ' ' || !space_down_) return 0;
    space_down_ = false;
    value(0);
    do_callback();
    return 1;
}

void PushButton::draw() {
    if (default_) {
        draw_default();
        return;
    }
    if (focus_mark_) {
        Fl_Button::draw();
        return;
    }
    // FLTK draws the mark whenever the button has the focus and focus marks are on at all.
    Fl::visible_focus(0);
    Fl_Button::draw();
    Fl::visible_focus(1);
}

void PushButton::draw_default() {
    const Fl_Boxtype face = value() ? (down_box() ? down_box() : fl_down(box())) : box();
    fl_color(FL_BLACK);
    fl_rect(x(), y(), w(), h());
    draw_box(face, x() + 1, y() + 1, w() - 2, h() - 2, value() ? selection_color() : color());
    draw_label();
    if (focus_mark_ && Fl::focus() == this) draw_focus(face, x() + 1, y() + 1, w() - 2, h() - 2);
}

}  // namespace forms
