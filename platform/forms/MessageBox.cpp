#include "platform/forms/MessageBox.h"

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/forms/BoxLayout.h"
#include "platform/forms/BoxTextProperty.h"
#include "platform/forms/BusyCursor.h"
#include "platform/forms/DialogHints.h"
#include "platform/forms/FrameExtents.h"
#include "platform/forms/KeyRepeat.h"
#include "platform/forms/MinimiseGuard.h"
#include "platform/forms/Placement.h"
#include "platform/forms/PushButton.h"
#include "platform/forms/Style.h"

namespace forms {
namespace {

// The text as it is, line by line: no '@' symbols, no '&' shortcuts, which FLTK labels would interpret.
class TextLines : public Fl_Widget {
public:
    TextLines(const Area& area, std::vector<std::string> lines)
        : Fl_Widget(area.x, area.y, area.w, area.h), lines_(std::move(lines)) {}
    void draw() override {
        fl_font(style::font(), style::font_size());
        fl_color(FL_BLACK);
        const int baseline = fl_height() - fl_descent();
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            const std::string& line = lines_[i];
            fl_draw(line.data(), static_cast<int>(line.size()), x(), y() + static_cast<int>(i) * fl_height() + baseline);
        }
    }

private:
    std::vector<std::string> lines_;
};

// A red disc with a white cross, drawn at the box's scale without smoothing: crisp at any size.
class ErrorSign : public Fl_Widget {
public:
    explicit ErrorSign(const Area& area) : Fl_Widget(area.x, area.y, area.w, area.h) {}
    void draw() override {
        fl_color(fl_rgb_color(204, 0, 0));
        fl_pie(x(), y(), w(), h(), 0.0, 360.0);
        fl_color(FL_WHITE);
        fl_line_style(FL_SOLID | FL_CAP_ROUND, style::scaled(3));
        const int inset = w() * 10 / 32;
        fl_line(x() + inset, y() + inset, x() + w() - 1 - inset, y() + h() - 1 - inset);
        fl_line(x() + w() - 1 - inset, y() + inset, x() + inset, y() + h() - 1 - inset);
        fl_line_style(0);
    }
};

// Escape closes a box; Return and Space are its OK button's, which has the focus.
class BoxWindow : public Fl_Window {
public:
    BoxWindow(int w, int h) : Fl_Window(w, h) {}
    int handle(int event) override {
        if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && Fl::event_key() == FL_Escape) {
            // An Escape held since before the box opened is not meant for it.
            if (!is_key_repeat()) hide();
            return 1;
        }
        return Fl_Window::handle(event);
    }
};

// Whole pixels that `text` covers in `font`.
int width_in(Fl_Font font, std::string_view text) {
    fl_font(font, style::font_size());
    return static_cast<int>(std::ceil(fl_width(text.data(), static_cast<int>(text.size()))));
}

BoxMetrics metrics(int screen_width) {
    BoxMetrics m;
    m.pixels_per_inch = style::screen_pixels_per_inch();
    m.screen_width = screen_width;
    fl_font(style::font(), style::font_size());
    m.line_height = fl_height();
    m.text_width = [](std::string_view s) { return width_in(style::font(), s); };
    m.caption_width = [](std::string_view s) { return width_in(style::caption_font(), s); };
    return m;
}

void publish_text(Display* display, Window box, Atom property, Atom utf8, const std::string& text) {
    XChangeProperty(display, box, property, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

// The X window of the main window that the box belongs to: the first one of ours that is shown.
Window owner_window() {
    for (Fl_Window* window = Fl::first_window(); window != nullptr; window = Fl::next_window(window)) {
        if (window->shown() && !window->modal()) return fl_xid(window);
    }
    return None;
}

// Places the box so that its outer frame, a window manager's border included, is centred in `work`.
void centre(Fl_Window& box, const FrameExtents& border, const Area& work) {
    const ScreenRect client = centred_client(box.w(), box.h(), border, {work.x, work.y, work.w, work.h});
    box.position(client.x, client.y);
}

}  // namespace

void show_box(const std::string& caption, const std::string& text, BoxIcon icon) {
    fl_open_display();
    const WaitForUser waiting;
    Area work;
    Fl::screen_work_area(work.x, work.y, work.w, work.h, 0);
    const BoxLayout layout = lay_out_box(caption, text, icon == BoxIcon::ErrorIcon, metrics(work.w));

    BoxWindow window(layout.width, layout.height);
    window.copy_label(caption.c_str());
    window.color(style::face_color());
    if (icon == BoxIcon::ErrorIcon) new ErrorSign(layout.icon);
    new TextLines(layout.text, layout.lines);
    auto* ok = new PushButton(layout.ok.x, layout.ok.y, layout.ok.w, layout.ok.h, "OK");
    ok->labelfont(style::font());
    ok->labelsize(style::font_size());
    ok->callback([](Fl_Widget* button, void*) { button->window()->hide(); });
    window.end();
    window.callback([](Fl_Widget* box, void*) { box->hide(); });
    window.size_range(layout.width, layout.height, layout.width, layout.height);

    const Window owner = owner_window();
    const std::optional<FrameExtents> border = query_dialog_frame_extents(owner);
    centre(window, border.value_or(FrameExtents{}), work);
    window.set_modal();

    // Everything the window manager reads is interned now, so that nothing waits on the server
    // between the map request that show() sends and the hints that follow it.
    Display* display = fl_display;
    const DialogHints hints(display);
    const Atom text_property = XInternAtom(display, kBoxTextProperty, False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Fl_Widget_Tracker previous_focus(Fl::focus());
    window.show();
    hints.apply(fl_xid(&window), owner);
    publish_text(display, fl_xid(&window), text_property, utf8, text);
    XFlush(display);
    // Centred again where the border shows only once the box is framed.
    std::optional<FramePlacement> placement;
    if (!border) placement.emplace(window, [&window, &work](const FrameExtents& known) { centre(window, known, work); });
    const MinimiseGuard stays(window, owner);

    ok->take_focus();
    while (window.shown()) Fl::wait();
    // The control that had the focus before has it again, as on the classic platform.
    if (Fl_Widget* back = previous_focus.widget()) back->take_focus();
}

}  // namespace forms
