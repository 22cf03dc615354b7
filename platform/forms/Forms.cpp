/*
 * Builds windows from form descriptions, shows them with FLTK and runs the event loop until the
 * main form is hidden. adopt_form looks up the description, LoadFromDescription turns it into an
 * FLTK window and component objects bound to the form's members, and Run shows the first form
 * adopted. A click goes from the FLTK callback through HandleEvent to TButton::Click, so what a
 * handler throws ends in a box and not in FLTK's loop. The window owns the widgets and the form
 * owns the components; they point at each other raw, so the window has to be deleted first.
 */
#include "platform/forms/Forms.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/forms/FormDescription.h"
#include "platform/forms/FormLayout.h"
#include "platform/forms/FrameExtents.h"
#include "platform/forms/MessageBox.h"
#include "platform/forms/Resources.h"
#include "platform/forms/Style.h"

namespace {

// The form's window. Single-buffered: what the canvas paints outside draw() stays on screen until
// the next expose, as on the classic platform.
class FormWindow : public Fl_Window {
public:
    using Fl_Window::Fl_Window;

    void resize(int x, int y, int w, int h) override {
        // Compared before the base call, which overwrites w() and h().
        const bool new_size = w != this->w() || h != this->h();
        // Children keep their place and size, as components without anchors do.
        std::vector<std::array<int, 4>> kept;
        for (int n = 0; n < children(); ++n) {
            const Fl_Widget* c = child(n);
            kept.push_back({c->x(), c->y(), c->w(), c->h()});
        }
        // Fl_Window::resize scales the children in proportion, because the window is its own
        // resizable; the loop below puts the saved geometry back.
        Fl_Window::resize(x, y, w, h);
        for (int n = 0; n < children() && static_cast<std::size_t>(n) < kept.size(); ++n) {
            const auto& g = kept[static_cast<std::size_t>(n)];
            child(n)->resize(g[0], g[1], g[2], g[3]);
        }
        // A plain move needs no repaint. A new size repaints the whole window, which also wipes
        // what the canvas had painted.
        if (new_size) redraw();
    }
};

// Escape does not close a form; the close box, the window menu and Alt+F4 do.
void form_window_callback(Fl_Widget* widget, void*) {
    // FLTK runs a window's callback for an unhandled Escape too, as a shortcut event, so the event
    // tells it apart from a real close request.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    widget->hide();
}

// Paints pictures straight onto the window: B,G,R,A rows turned into R,G,B lines, only the part that
// falls inside the client area.
class WindowCanvas : public TCanvas {
public:
    // Keeps a reference to the form's pointer, not a copy, so the canvas follows when
    // LoadFromDescription puts another window in place.
    explicit WindowCanvas(FormWindow*& window) : window_(window) {}

    HDC Handle() override { return nullptr; }

    void Draw(int x, int y, TBitmap* picture) override {
        FormWindow* window = window_;
        // make_current needs a window that exists on the display, so painting before Show or after
        // a close does nothing.
        if (picture == nullptr || window == nullptr || !window->shown()) return;
        // Clip first, in 64 bits: nothing outside the client area is converted.
        const long long left = std::max<long long>(x, 0);
        const long long top = std::max<long long>(y, 0);
        // A picture 300 wide at x = -20 in a window 200 wide gives left 0, right min(280, 200) =
        // 200 and first_column 20: picture columns 20 to 219 are painted.
        const long long right = std::min<long long>(static_cast<long long>(x) + picture->Width(), window->w());
        const long long bottom = std::min<long long>(static_cast<long long>(y) + picture->Height(), window->h());
        if (left >= right || top >= bottom) return;

        Lines lines;
        lines.first_column = static_cast<int>(left - x);
        lines.rows.reserve(static_cast<std::size_t>(bottom - top));
        for (long long row = top; row < bottom; ++row) {
            // Row 0 of `rows` is the first visible row, not the picture's first. convert steps
            // four bytes a pixel and Draw changes no format, so the picture must already have 32
            // bits a pixel.
            lines.rows.push_back(static_cast<const std::uint8_t*>(picture->ScanLine(static_cast<int>(row - y))));
        }
        window->make_current();
        // FLTK calls convert for each line it needs, with x and y counted from the corner of the
        // clipped area; the 3 is the bytes per pixel that convert writes.
        fl_draw_image(&Lines::convert, &lines, static_cast<int>(left), static_cast<int>(top),
                      static_cast<int>(right - left), static_cast<int>(bottom - top), 3);
        // The button stays above the picture.
        for (int i = 0; i < window->children(); ++i) window->child(i)->redraw();
        // Draws the children and sends the output now, so the picture shows even if the caller
        // does not return to the event loop for a while.
        Fl::flush();
    }

private:
    struct Lines {
        std::vector<const std::uint8_t*> rows;
        int first_column = 0;
        static void convert(void* data, int x, int y, int w, uchar* out) {
            const auto& self = *static_cast<const Lines*>(data);
            // With first_column 20 and x 0 the reading starts at byte 80 of the row.
            const std::uint8_t* in = self.rows[static_cast<std::size_t>(y)] +
                                     4 * static_cast<std::size_t>(self.first_column + x);
            for (int i = 0; i < w; ++i, in += 4, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
        }
    };

    FormWindow*& window_;
};

// MAINICON as FLTK wants it: R,G,B,A rows. Decoded with our own bitmap reader from an anonymous
// in-memory file, so the icon takes the same road as every picture.
class ApplicationIcon {
public:
    // Null when there is no usable icon. The flag is set before loading, so a failure is
    // remembered and not tried again by the next form.
    const Fl_RGB_Image* get() {
        if (!tried_) {
            tried_ = true;
            try {
                load();
            } catch (const std::exception&) {
                // A window without its icon still works; nothing to show the user.
                image_.reset();
            }
        }
        return image_.get();
    }

private:
    void load() {
        const auto bytes = forms::find_resource("MAINICON");
        // LoadFromFile takes a path, so the resource's bytes get one through /proc/self/fd and
        // nothing is written to disk.
        const int fd = memfd_create("MAINICON", MFD_CLOEXEC);
        if (fd < 0) return;
        std::size_t written = 0;
        while (written < bytes.size()) {
            // write may take fewer bytes than offered, hence the loop; a short total skips the
            // decoding below.
            const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        TBitmap bitmap;
        try {
            // Opening the /proc path gives a fresh file position at 0, so the descriptor need not
            // be rewound after writing.
            if (written == bytes.size()) bitmap.LoadFromFile("/proc/self/fd/" + std::to_string(fd));
        } catch (...) {
            // The descriptor is closed on both ways out; the exception then goes on to get().
            close(fd);
            throw;
        }
        close(fd);
        // Checked before the conversion and the allocation. Returning here leaves image_ empty,
        // which get() hands out as null.
        if (bitmap.Width() <= 0 || bitmap.Height() <= 0 || bitmap.Width() > 256 || bitmap.Height() > 256) return;
        bitmap.SetPixelFormat(pf32bit);
        const int w = bitmap.Width(), h = bitmap.Height();
        pixels_.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
        for (int row = 0; row < h; ++row) {
            const auto* in = static_cast<const std::uint8_t*>(bitmap.ScanLine(row));
            std::uint8_t* out = pixels_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(w) * 4;
            for (int col = 0; col < w; ++col, in += 4, out += 4) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                // Every pixel is made opaque; the bitmap's fourth byte is ignored.
                out[3] = 255;
            }
        }
        // Fl_RGB_Image keeps the pointer and copies nothing, so pixels_ must not be resized or
        // freed while image_ exists.
        image_ = std::make_unique<Fl_RGB_Image>(pixels_.data(), w, h, 4);
    }

    bool tried_ = false;
    // Declared before image_ so that it is destroyed after the image that points into it.
    std::vector<std::uint8_t> pixels_;
    std::unique_ptr<Fl_RGB_Image> image_;
};

// Built on the first call and shared by all forms, so the resource is decoded at most once.
ApplicationIcon& application_icon() {
    static ApplicationIcon icon;
    return icon;
}

std::string upper_case(std::string_view text) {
    std::string out(text);
    // toupper is undefined for negative values, which a plain char above 127 may be.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// ---- TButton

struct TButton::Impl {
    Fl_Button* widget = nullptr;  // owned by the form's window
};

TButton::TButton() : impl_(std::make_unique<Impl>()) {}
TButton::~TButton() = default;

// Without a handler a click does nothing. Exceptions pass to the caller; the FLTK callback goes
// through HandleEvent for that reason.
void TButton::Click() {
    if (OnClick) OnClick(this);
}

// ---- TForm

struct TForm::Impl {
    // Must stay above canvas, which is built with a reference to it. Impl lives on the heap and is
    // not moved, so the reference holds.
    FormWindow* window = nullptr;
    std::unique_ptr<WindowCanvas> canvas;
    std::vector<std::unique_ptr<TComponent>> components;
    // Kept after loading because Show needs the designed outer frame.
    forms::FormLayout layout;
    bool shown_once = false;
    Impl() : canvas(std::make_unique<WindowCanvas>(window)) {}
};

TForm::TForm() : impl_(std::make_unique<Impl>()) {}

// The window goes in the body, before impl_ frees the components, so no widget is left whose
// callback data points at a freed button.
TForm::~TForm() {
    // The window owns the FLTK widgets; the components only point at them.
    delete impl_->window;
    impl_->window = nullptr;
}

TCanvas* TForm::Canvas() { return impl_->canvas.get(); }

// Parsing and layout come before the first window is made, so an exception from them leaves the
// form as it was. The new window and components are collected in locals and replace the old ones
// at the end.
void TForm::LoadFromDescription(std::string_view description, const TClassInfo& members) {
    // Designed at one density, shown at the display's: sizes and font follow it.
    forms::FormLayout layout = forms::scaled_layout(
        forms::read_form_layout(forms::parse_form_description(description), members),
        forms::style::screen_pixels_per_inch());
    const Fl_Font font = forms::style::font_for(layout.font.name);
    // Only the magnitude counts: -11 and 11 both give 11, and 0 becomes 1.
    const int font_size = std::clamp(std::abs(layout.font.height), 1, 200);
    // Red is in bits 16 to 23, green in 8 to 15, blue in 0 to 7: 0x102030 gives 16, 32, 48.
    const Fl_Color text_color = fl_rgb_color(static_cast<uchar>(layout.font.color >> 16),
                                             static_cast<uchar>(layout.font.color >> 8),
                                             static_cast<uchar>(layout.font.color));

    // The constructor makes this the current FLTK group, so each Fl_Button created before end()
    // becomes its child.
    auto* window = new FormWindow(layout.left, layout.top, std::max(layout.width, 1), std::max(layout.height, 1));
    // copy_label makes the widget's own copy; label() would keep a pointer into the layout, which
    // is moved away below.
    window->copy_label(layout.caption.c_str());
    window->color(fl_rgb_color(static_cast<uchar>(layout.color >> 16), static_cast<uchar>(layout.color >> 8),
                               static_cast<uchar>(layout.color)));
    window->labelfont(font);
    window->labelsize(font_size);
    window->callback(form_window_callback);

    std::vector<std::unique_ptr<TComponent>> components;
    // Children in tab order, as the platform's focus moves.
    std::vector<const forms::ButtonLayout*> ordered;
    // These point into layout.buttons, so the layout may not be moved or changed until the loop is
    // done.
    for (const auto& b : layout.buttons) ordered.push_back(&b);
    // Stable, so buttons with the same tab order keep the description's order: 2, 0, 0 puts the
    // second first, then the third, then the first.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto* a, const auto* b) { return a->tab_order < b->tab_order; });
    for (const forms::ButtonLayout* b : ordered) {
        auto button = std::make_unique<TButton>();
        button->Name = b->name;
        auto* widget = new Fl_Button(b->left, b->top, b->width, b->height);
        widget->copy_label(b->caption.c_str());
        widget->labelfont(font);
        widget->labelsize(font_size);
        widget->labelcolor(text_color);
        widget->callback(
            [](Fl_Widget*, void* data) {
                auto* target = static_cast<TButton*>(data);
                Application->HandleEvent([target] { target->Click(); });
            },
            button.get());
        // The callback got the button's raw address; moving the unique_ptr into `components` later
        // does not change it.
        button->impl_->widget = widget;
        if (!b->on_click.empty()) {
            // Used without a test for end(): the name must be among the members, which
            // read_form_layout is given to check the description against. The field lookup below
            // relies on the same.
            const auto method = std::find_if(members.methods.begin(), members.methods.end(),
                                             [&](const TPublishedMethod& m) { return m.name == b->on_click; });
            const auto invoke = method->invoke;
            // `invoke` is copied because the handler outlives this call; `this` holds because a
            // form cannot be copied.
            button->OnClick = [this, invoke](TObject* sender) { invoke(*this, sender); };
        }
        const auto field = std::find_if(members.fields.begin(), members.fields.end(),
                                        [&](const TPublishedField& f) { return f.name == b->name; });
        field->bind(*this, *button);
        components.push_back(std::move(button));
    }
    // Ends the current group; otherwise widgets made later elsewhere would land in this window.
    window->end();
    // Sizeable: the window manager offers resizing, minimising and maximising.
    window->resizable(window);
    window->size_range(120, 40);

    // The old window goes before the old components are replaced, for the same reason as in the
    // destructor.
    delete impl_->window;
    impl_->window = window;
    impl_->components = std::move(components);
    Name = layout.name;
    // Moved last, since the name and the buttons were read from it until here.
    impl_->layout = std::move(layout);
}

void TForm::Show() {
    FormWindow* window = impl_->window;
    if (window == nullptr) return;
    // Only the first Show places the window, so one that is closed and shown again is not sent
    // back to its designed place.
    if (!impl_->shown_once) {
        impl_->shown_once = true;
        // The description gives the outer frame; a window manager adds its border outside the window,
        // and FLTK asks it to keep the window itself where it is placed (static gravity).
        const forms::FrameExtents frame = forms::query_frame_extents();
        const auto& l = impl_->layout;
        // With left 100, width 400 and borders of 4 at each side, the window starts at 104 and is
        // 392 wide, so the outer frame covers 100 to 500.
        window->resize(l.left + frame.left, l.top + frame.top, std::max(l.width - frame.left - frame.right, 1),
                       std::max(l.height - frame.top - frame.bottom, 1));
        // The icon and the class must be set before show(), which creates the X window with them.
        if (const Fl_RGB_Image* icon = application_icon().get()) window->icon(icon);
        window->xclass("keyblend");
    }
    window->show();
}

// shown() stays true for a minimised window, so minimising the main form does not end Run.
bool TForm::Visible() const { return impl_->window != nullptr && impl_->window->shown(); }

void TForm::Close() {
    if (impl_->window != nullptr) impl_->window->hide();
}

// ---- TApplication

namespace {
TApplication the_application;
}
TApplication* Application = &the_application;

TApplication::TApplication() = default;
TApplication::~TApplication() {
    forms_.clear();
}

void TApplication::Initialize() { forms::style::apply(); }

// Takes the form over, or does not return at all. Only Exception is turned into a message; other
// types pass through to the caller.
void TApplication::adopt_form(std::unique_ptr<TForm> form, const TClassInfo& members) {
    std::string failure;
    try {
        const auto description = forms::find_resource(upper_case(members.class_name));
        form->LoadFromDescription(
            std::string_view(reinterpret_cast<const char*>(description.data()), description.size()), members);
        // The raw pointer stays good when forms_ grows, since only the unique_ptrs move.
        if (main_form_ == nullptr) main_form_ = form.get();
        forms_.push_back(std::move(form));
        return;
    } catch (const Exception& e) {
        failure = e.Message();
    }
    // A program whose form cannot be built cannot run: say why, on the terminal and, where there is a
    // display, in the error box, and end with a failure code.
    form.reset();
    std::fprintf(stderr, "%s: %s\n", Title().c_str(), forms::error_box_text(failure).c_str());
    // Without a display the box could not open, so the line on standard error has to do.
    if (const char* display = std::getenv("DISPLAY"); display != nullptr && *display != '\0') {
        ShowException(failure);
    }
    // Not returning matters: CreateForm has already stored the address of the form just destroyed
    // in its caller's variable.
    std::exit(1);
}

// Returns at once when no form was created. Fl::wait sleeps until something happens, and
// visibility is tested after each round.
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
        // readlink cuts a long path silently and adds no terminator, so a full buffer counts as
        // cut. A path of 300 bytes fills 256, then fits in 512.
        if (static_cast<std::size_t>(n) < path.size()) {
            path.resize(static_cast<std::size_t>(n));
            return path;
        }
        // Gives up with an empty string once a buffer of 65536 has been filled.
        if (path.size() >= 65536) return std::string();
        path.resize(path.size() * 2);
    }
}

std::string TApplication::Title() const {
    const std::string exe = ExeName();
    // Without a slash rfind gives npos, and npos + 1 is 0, so the whole string is kept.
    std::string name = exe.substr(exe.rfind('/') + 1);
    const auto dot = name.rfind('.');
    // Only the last extension goes: "a.b.c" becomes "a.b". A leading dot is part of the name, so
    // ".demo" stays.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

void TApplication::ShowException(const std::string& message) {
    forms::show_box(Title(), forms::error_box_text(message), forms::BoxIcon::ErrorIcon);
}

// Exception is caught first for its own Message(). The last branch takes values of any other type,
// so nothing thrown by the handler itself reaches FLTK.
void TApplication::HandleEvent(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const Exception& e) {
        ShowException(e.Message());
    } catch (const std::exception& e) {
        ShowException(e.what());
    } catch (...) {
        ShowException("Unknown exception");
    }
}

void ShowMessage(const std::string& text) { forms::show_box(Application->Title(), text, forms::BoxIcon::NoIcon); }

std::string forms::error_box_text(const std::string& message) {
    // Adds a full stop when the last byte sorts after '.': "Disk full" becomes "Disk full.", while
    // endings such as '.', '!' and ')' stay. The unsigned casts make the last byte of a UTF-8
    // character count as high, not negative.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.')) {
        return message + ".";
    }
    return message;
}
