#include "platform/forms/MessageBox.h"

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/forms/BoxLayout.h"
#include "platform/forms/BusyCursor.h"
#include "platform/forms/FrameExtents.h"
#include "platform/forms/KeyRepeat.h"
#include "platform/forms/PushButton.h"
#include "platform/forms/Style.h"
#include "platform/forms/x11/PropertyWords.h"
#include "platform/forms/x11/XServer.h"

namespace forms {
namespace {

// The text as it is, line by line: no '@' symbols, no '&' shortcuts, which FLTK labels would interpret.
// Where the lines are more than the box has room for, they scroll in whole lines beside a scroll bar.
class TextView : public Fl_Group {
public:
    TextView(const BoxLayout& layout, int line_height)
        : Fl_Group(0, 0, 0, 0), lines_(layout.lines), line_height_(line_height) {
        place(*this, layout.text);
        visible_lines_ = std::max(1, h() / line_height);
        box(FL_FLAT_BOX);
        color(style::face_color());
        if (layout.scrolls()) {
            scrollbar_ = new Fl_Scrollbar(x() + w() - layout.scrollbar_width, y(), layout.scrollbar_width, h());
            scrollbar_->linesize(1);
            scrollbar_->clear_visible_focus();  // the focus stays on OK, so that Return still closes the box
            scrollbar_->callback([](Fl_Widget*, void* view) { static_cast<TextView*>(view)->redraw(); }, this);
            scrollbar_->value(0, visible_lines_, 0, static_cast<int>(lines_.size()));
        }
        end();
    }

    // None when the text does not scroll.
    Fl_Scrollbar* scrollbar() const { return scrollbar_; }

    void draw() override {
        Fl_Group::draw();
        const int text_w = w() - (scrollbar_ != nullptr ? scrollbar_->w() : 0);
        fl_push_clip(x(), y(), text_w, h());
        fl_font(style::font(), style::font_size());
        fl_color(FL_BLACK);
        const int baseline = fl_height() - fl_descent();
        const int first = scrollbar_ != nullptr ? scrollbar_->value() : 0;
        const int end = std::min(static_cast<int>(lines_.size()), first + visible_lines_ + 1);
        for (int i = first; i < end; ++i) {
            const std::string& line = lines_[static_cast<std::size_t>(i)];
            fl_draw(line.data(), static_cast<int>(line.size()), x(), y() + (i - first) * line_height_ + baseline);
        }
        fl_pop_clip();
    }

private:
    std::vector<std::string> lines_;
    int line_height_;
    int visible_lines_ = 1;
    Fl_Scrollbar* scrollbar_ = nullptr;
};

// A red disc with a white cross, drawn at the box's scale without smoothing: crisp at any size.
class ErrorSign : public Fl_Widget {
public:
    explicit ErrorSign(const graphics::Rect& area) : Fl_Widget(0, 0, 0, 0) { place(*this, area); }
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

// Escape closes a box; Return and Space are its OK button's, which has the focus. The text's scroll
// bar takes the arrow, page, Home and End keys (which OK leaves to the box) and the wheel, three lines
// a notch, from anywhere in the box.
class BoxWindow : public Fl_Window {
public:
    BoxWindow(int w, int h) : Fl_Window(w, h) {}
    void scroll_from_anywhere(Fl_Scrollbar* bar) { bar_ = bar; }

    int handle(int event) override {
        if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && Fl::event_key() == FL_Escape) {
            // An Escape held since before the box opened is not meant for it.
            if (!is_key_repeat()) hide();
            return 1;
        }
        if (bar_ != nullptr && event == FL_KEYBOARD && bar_->handle(FL_SHORTCUT)) return 1;
        if (bar_ != nullptr && event == FL_MOUSEWHEEL && Fl::event_dy() != 0) {
            bar_->value(static_cast<int>(bar_->clamp(bar_->value() + 3 * Fl::event_dy())));
            bar_->do_callback();
            return 1;
        }
        return Fl_Window::handle(event);
    }

private:
    Fl_Scrollbar* bar_ = nullptr;
};

// Whole pixels that `text` covers in `font`.
int width_in(Fl_Font font, std::string_view text) {
    fl_font(font, style::font_size());
    return static_cast<int>(std::ceil(fl_width(text.data(), static_cast<int>(text.size()))));
}

// The work area less the window manager's frame: the room the box's own area has.
BoxMetrics metrics(const graphics::Rect& work, const FrameExtents& frame) {
    BoxMetrics m;
    m.pixels_per_inch = style::screen_pixels_per_inch();
    const graphics::Rect room = client_in_frame(work, frame);
    m.screen_width = static_cast<int>(work.w);
    m.room_width = static_cast<int>(room.w);
    m.room_height = static_cast<int>(room.h);
    fl_font(style::font(), style::font_size());
    m.line_height = fl_height();
    m.text_width = [](std::string_view s) { return width_in(style::font(), s); };
    m.caption_width = [](std::string_view s) { return width_in(style::caption_font(), s); };
    return m;
}

// The X window of the main window that the box belongs to: the first one of ours that is shown.
x11::WindowId owner_window() {
    for (Fl_Window* window = Fl::first_window(); window != nullptr; window = Fl::next_window(window)) {
        if (window->shown() && !window->modal()) return x11::window_of(*window);
    }
    return x11::kNoWindow;
}

// Places the box so that its outer frame, a window manager's border included, is centred in `work`.
void centre(Fl_Window& box, const FrameExtents& border, const graphics::Rect& work) {
    place(box, centred_client(box.w(), box.h(), border, work));
}

// What a box tells the window manager, so that window managers treat it as a dialog of the main window:
// a dialog (_NET_WM_WINDOW_TYPE_DIALOG) for its owner (WM_TRANSIENT_FOR), modal, not in the taskbar, and
// to be moved and closed only (Motif hints: no resize, minimise or maximise button). Owner-less, it keeps
// its own taskbar entry.
class DialogHints {
public:
    // Interns the atoms: a round trip to the server, so done before the box is shown.
    DialogHints()
        : type_(x11::intern("_NET_WM_WINDOW_TYPE")),
          dialog_(x11::intern("_NET_WM_WINDOW_TYPE_DIALOG")),
          state_(x11::intern("_NET_WM_STATE")),
          modal_(x11::intern("_NET_WM_STATE_MODAL")),
          skip_taskbar_(x11::intern("_NET_WM_STATE_SKIP_TASKBAR")),
          motif_(x11::intern("_MOTIF_WM_HINTS")) {}

    // Sets the hints without waiting for the server, so that they follow the box's map request in the
    // same batch and the window manager finds them when it takes the box.
    void apply(x11::WindowId box, x11::WindowId owner) const {
        // The Motif window manager hints: which fields count, the functions offered and the decorations.
        constexpr long kMotifFunctions = 1, kMotifDecorations = 2;
        constexpr long kFunctionMove = 4, kFunctionClose = 32;
        constexpr long kDecorBorder = 2, kDecorTitle = 8, kDecorMenu = 16;
        x11::write_atoms(box, type_, std::array{dialog_});
        if (owner != x11::kNoWindow) {
            x11::set_transient_for(box, owner);
            x11::write_atoms(box, state_, std::array{modal_, skip_taskbar_});
        } else {
            x11::write_atoms(box, state_, std::array{modal_});
        }
        const std::array<long, 5> motif = {kMotifFunctions | kMotifDecorations, kFunctionMove | kFunctionClose,
                                           kDecorBorder | kDecorTitle | kDecorMenu, 0, 0};
        x11::write_words(box, motif_, motif_, motif);
    }

private:
    x11::AtomId type_, dialog_, state_, modal_, skip_taskbar_, motif_;
};

// The border the window manager gives a fixed-size box owned by the X window `owner` (or none).
std::optional<FrameExtents> query_box_frame_extents(x11::WindowId owner) {
    return query_frame_extents([owner](x11::WindowId probe) {
        DialogHints().apply(probe, owner);
        x11::set_fixed_size(probe, 100, 100);
    });
}

// While it lives, a box that the window manager turns into an icon (WM_STATE Iconic) asks at once to be
// shown again, and its owner with it. Some window managers (openbox, KWin) offer minimise on a dialog
// whatever its hints say, and minimising it hides the main window with it, leaving nothing on the
// screen to bring either back. Made after the box is shown.
class MinimiseGuard {
public:
    MinimiseGuard(Fl_Window& box, x11::WindowId owner)
        : box_(x11::window_of(box)),
          owner_(owner),
          wm_state_(x11::intern("WM_STATE")),
          active_window_(x11::intern("_NET_ACTIVE_WINDOW")),
          // The window manager says it by changing a property of the box.
          watch_(box_, wm_state_, [this](x11::ServerTime when) {
              if (iconic(box_)) bring_back(when);
          }) {}

private:
    bool iconic(x11::WindowId window) const {
        const auto state = x11::read_words(window, wm_state_, wm_state_, 2);
        return state && x11::wm_state_is_iconic(*state);
    }

    void bring_back(x11::ServerTime when) const {
        // Mapping an iconic window asks for its normal state (ICCCM 4.1.4); the owner first, so that the
        // box comes back above it.
        if (owner_ != x11::kNoWindow && iconic(owner_)) x11::map_window(owner_);
        x11::map_window(box_);
        // And the keyboard focus with it, as a window the user picked from a task list: from an
        // application, at the time of the minimising, so that no focus is stolen later.
        x11::send_to_window_manager(box_, active_window_, {1, static_cast<long>(when), 0, 0, 0});
        x11::flush();
    }

    x11::WindowId box_, owner_;
    x11::AtomId wm_state_, active_window_;
    x11::PropertyWatch watch_;  // last: it calls the others
};

}  // namespace

void show_box(const std::string& caption, const std::string& text, BoxIcon icon) {
    x11::open_connection();
    const WaitForUser waiting;
    const graphics::Rect work = work_area();
    const x11::WindowId owner = owner_window();
    // Where the window manager tells the border only once the box is framed, it is taken as none until then.
    const std::optional<FrameExtents> border = query_box_frame_extents(owner);
    const FrameExtents frame = border.value_or(FrameExtents{});
    const BoxMetrics measures = metrics(work, frame);
    const BoxLayout layout = lay_out_box(caption, text, icon == BoxIcon::ErrorIcon, measures);

    BoxWindow window(layout.width, layout.height);
    window.copy_label(caption.c_str());
    window.color(style::face_color());
    if (icon == BoxIcon::ErrorIcon) new ErrorSign(layout.icon);
    auto* text_view = new TextView(layout, measures.line_height);
    window.scroll_from_anywhere(text_view->scrollbar());
    auto* ok = new PushButton(0, 0, 0, 0, "OK");
    place(*ok, layout.ok);
    ok->labelfont(style::font());
    ok->labelsize(style::font_size());
    ok->callback([](Fl_Widget* button, void*) { button->window()->hide(); });
    ok->make_default();
    // Opened from the keyboard, the box shows where the keyboard acts from the start.
    if (Fl::event() == FL_KEYBOARD || Fl::event() == FL_KEYUP || Fl::event() == FL_SHORTCUT) ok->show_focus_mark();
    window.end();
    window.callback([](Fl_Widget* box, void*) { box->hide(); });
    window.size_range(layout.width, layout.height, layout.width, layout.height);

    centre(window, frame, work);
    window.set_modal();

    // Everything the window manager reads is interned now, so that nothing waits on the server
    // between the map request that show() sends and the hints that follow it.
    const DialogHints hints;
    const x11::AtomId text_property = x11::intern(kBoxTextProperty);
    const x11::AtomId utf8 = x11::intern("UTF8_STRING");
    Fl_Widget_Tracker previous_focus(Fl::focus());
    window.show();
    const x11::WindowId box = x11::window_of(window);
    hints.apply(box, owner);
    x11::write_text(box, text_property, utf8, text);
    x11::flush();
    // Centred again where the border shows only once the box is framed.
    std::optional<FramePlacement> placement;
    if (!border)
        placement.emplace(window, [&window, &work](const FrameExtents& known) { centre(window, known, work); });
    const MinimiseGuard stays(window, owner);

    ok->take_focus();
    while (window.shown()) Fl::wait();
    // The control that had the focus before has it again, as on the classic platform.
    if (Fl_Widget* back = previous_focus.widget()) back->take_focus();
}

}  // namespace forms
