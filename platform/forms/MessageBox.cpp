#include "platform/forms/MessageBox.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>

#include "platform/forms/BoxTextProperty.h"
#include "platform/forms/Style.h"

namespace forms {
namespace {

constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kOkWidth = 75;
constexpr int kOkHeight = 23;
constexpr int kMaxTextWidth = 480;

// The text drawn as it is: no '@' symbols, no '&' shortcuts, which FLTK labels would interpret.
class TextArea : public Fl_Widget {
public:
    TextArea(int x, int y, int w, int h, const std::string& text) : Fl_Widget(x, y, w, h), text_(text) {}
    void draw() override {
        fl_font(style::font(), style::font_size());
        fl_color(FL_BLACK);
        fl_draw(text_.c_str(), x(), y(), w(), h(), FL_ALIGN_TOP_LEFT | FL_ALIGN_WRAP | FL_ALIGN_INSIDE | FL_ALIGN_CLIP,
                nullptr, 0);
    }

private:
    std::string text_;
};

// A red disc with a white cross.
class ErrorSign : public Fl_Widget {
public:
    ErrorSign(int x, int y) : Fl_Widget(x, y, kIconSize, kIconSize) {}
    void draw() override {
        fl_color(fl_rgb_color(204, 0, 0));
        fl_pie(x(), y(), w(), h(), 0.0, 360.0);
        fl_color(FL_WHITE);
        fl_line_style(FL_SOLID | FL_CAP_ROUND, 3);
        constexpr int kInset = 10;
        fl_line(x() + kInset, y() + kInset, x() + w() - 1 - kInset, y() + h() - 1 - kInset);
        fl_line(x() + w() - 1 - kInset, y() + kInset, x() + kInset, y() + h() - 1 - kInset);
        fl_line_style(0);
    }
};

class BoxWindow : public Fl_Window {
public:
    BoxWindow(int w, int h) : Fl_Window(w, h) {}
    int handle(int event) override {
        if (event == FL_KEYBOARD || event == FL_SHORTCUT) {
            const int key = Fl::event_key();
            if (key == FL_Enter || key == FL_KP_Enter || key == ' ' || key == FL_Escape) {
                hide();
                return 1;
            }
        }
        return Fl_Window::handle(event);
    }
};

void publish_text(Fl_Window& window, const std::string& text) {
    Display* display = fl_display;
    const Window xid = fl_xid(&window);
    if (display == nullptr || xid == 0) return;
    const Atom property = XInternAtom(display, kBoxTextProperty, False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, xid, property, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    XFlush(display);
}

}  // namespace

void show_box(const std::string& caption, const std::string& text, BoxIcon icon) {
    fl_open_display();
    int sx = 0, sy = 0, sw = 0, sh = 0;
    Fl::screen_xywh(sx, sy, sw, sh, 0);
    fl_font(style::font(), style::font_size());
    // Lines wrap at spaces within a comfortable width; a longer unbroken word (a path) widens the box
    // up to the screen's width.
    int text_w = kMaxTextWidth;
    int text_h = 0;
    fl_measure(text.c_str(), text_w, text_h, 0);
    const int widest = std::max(kMaxTextWidth, sw - 2 * kMargin - kIconSize - 4 * kMargin);
    text_w = std::clamp(text_w, 1, widest);
    text_h = std::clamp(text_h, style::font_size(), std::max(sh - 8 * kMargin - kOkHeight, style::font_size()));

    const int icon_w = icon == BoxIcon::ErrorIcon ? kIconSize + kMargin : 0;
    const int content_h = std::max(icon == BoxIcon::ErrorIcon ? kIconSize : 0, text_h);
    const int w = std::max(kMargin + icon_w + text_w + kMargin, kOkWidth + 2 * kMargin);
    const int h = kMargin + content_h + kMargin + kOkHeight + kMargin;

    BoxWindow window(w, h);
    window.copy_label(caption.c_str());
    window.color(style::face_color());
    if (icon == BoxIcon::ErrorIcon) new ErrorSign(kMargin, kMargin);
    // The text sits level with the icon's middle when it is shorter than the icon.
    const int text_y = kMargin + (content_h - text_h) / 2;
    new TextArea(kMargin + icon_w, text_y, text_w, text_h, text);
    auto* ok = new Fl_Button((w - kOkWidth) / 2, h - kMargin - kOkHeight, kOkWidth, kOkHeight, "OK");
    ok->labelfont(style::font());
    ok->labelsize(style::font_size());
    ok->callback([](Fl_Widget* button, void*) { button->window()->hide(); });
    window.end();
    window.callback([](Fl_Widget* box, void*) { box->hide(); });

    window.position(sx + (sw - w) / 2, sy + (sh - h) / 2);
    window.set_modal();
    window.show();
    Fl::focus(ok);
    publish_text(window, text);
    while (window.shown()) Fl::wait();
}

}  // namespace forms
