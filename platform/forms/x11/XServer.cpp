#include "platform/forms/x11/XServer.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/forms/x11/PropertyWords.h"

namespace forms::x11 {
namespace {

Display* display() { return fl_display; }

Atom predefined(Type type) {
    switch (type) {
        case Type::Atom: return XA_ATOM;
        case Type::Cardinal: return XA_CARDINAL;
        case Type::Window: return XA_WINDOW;
    }
    return None;
}

}  // namespace

void open_connection() { fl_open_display(); }

bool connected() { return display() != nullptr; }

void flush() {
    if (connected()) XFlush(display());
}

WindowId window_of(const Fl_Window& window) { return fl_xid(&window); }

WindowId root_window() { return DefaultRootWindow(display()); }

AtomId intern(const char* name) { return XInternAtom(display(), name, False); }

AtomId find_atom(const char* name) { return XInternAtom(display(), name, True); }

std::optional<std::vector<long>> read_words(WindowId window, AtomId property, AtomId type, long most) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status =
        XGetWindowProperty(display(), window, property, 0, most, False, type, &actual, &format, &count, &after, &data);
    std::optional<std::vector<long>> words;
    if (status == Success && actual == type) words = words_of_reply(format, data, count);
    if (data != nullptr) XFree(data);
    return words;
}

std::optional<std::vector<long>> read_words(WindowId window, AtomId property, Type type, long most) {
    return read_words(window, property, predefined(type), most);
}

void write_words(WindowId window, AtomId property, AtomId type, std::span<const long> words) {
    // Format-32 data goes to Xlib as longs, as it comes back.
    XChangeProperty(display(), window, property, type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(words.data()), static_cast<int>(words.size()));
}

void write_atoms(WindowId window, AtomId property, std::span<const AtomId> atoms) {
    const std::vector<long> words(atoms.begin(), atoms.end());
    write_words(window, property, XA_ATOM, words);
}

void write_text(WindowId window, AtomId property, AtomId type, std::string_view bytes) {
    XChangeProperty(display(), window, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
}

void set_transient_for(WindowId window, WindowId owner) { XSetTransientForHint(display(), window, owner); }

void set_fixed_size(WindowId window, int width, int height) {
    XSizeHints size{};
    size.flags = PMinSize | PMaxSize;
    size.min_width = size.max_width = width;
    size.min_height = size.max_height = height;
    XSetWMNormalHints(display(), window, &size);
}

void watch_property_changes(WindowId window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display(), window, &attributes) != 0) {
        XSelectInput(display(), window, attributes.your_event_mask | PropertyChangeMask);
    }
}

namespace {

// Never destroyed: windows that outlive static objects end their watches at exit.
std::vector<PropertyWatch*>& watches() {
    static auto& all = *new std::vector<PropertyWatch*>;
    return all;
}

}  // namespace

PropertyWatch::PropertyWatch(WindowId window, AtomId property, Changed changed)
    : window_(window), property_(property), changed_(std::move(changed)) {
    watch_property_changes(window_);
    // One handler for all: FLTK removes system handlers by function, not by their data.
    static const bool handling = (Fl::add_system_handler(on_event, nullptr), true);
    (void)handling;
    watches().push_back(this);
}

PropertyWatch::~PropertyWatch() { std::erase(watches(), this); }

int PropertyWatch::on_event(void* event, void*) {
    const auto& x = *static_cast<const XEvent*>(event);
    if (x.type != PropertyNotify || x.xproperty.state != PropertyNewValue) return 0;
    // A copy: what a watch does may end watches, its own too.
    const std::vector<PropertyWatch*> now = watches();
    for (PropertyWatch* watch : now) {
        if (std::ranges::find(watches(), watch) == watches().end()) continue;
        if (watch->window_ == x.xproperty.window && watch->property_ == x.xproperty.atom) {
            watch->changed_(x.xproperty.time);
        }
    }
    return 0;  // FLTK handles it as ever
}

std::optional<KeyChange> key_change(const void* event) {
    const auto& x = *static_cast<const XEvent*>(event);
    KeyChange change;
    switch (x.type) {
        case KeyPress:
        case KeyRelease:
            change.kind = x.type == KeyPress ? KeyChange::Press : KeyChange::Release;
            change.code = x.xkey.keycode;
            change.time = x.xkey.time;
            return change;
        case KeymapNotify:
            change.kind = KeyChange::Keyboard;
            std::copy(std::begin(x.xkeymap.key_vector), std::end(x.xkeymap.key_vector), change.keys.begin());
            return change;
        default: return std::nullopt;
    }
}

bool wait_for_property_change(WindowId window, AtomId property, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
        XEvent event;
        if (XCheckTypedWindowEvent(display(), window, PropertyNotify, &event)) {
            if (event.xproperty.atom == property) return true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return false;
}

void send_to_window_manager(WindowId window, AtomId message, const std::array<long, 5>& data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = message;
    event.xclient.format = 32;
    std::copy(data.begin(), data.end(), event.xclient.data.l);
    XSendEvent(display(), root_window(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

WindowId create_probe_window() { return XCreateSimpleWindow(display(), root_window(), 0, 0, 100, 100, 0, 0, 0); }

void destroy_window(WindowId window) { XDestroyWindow(display(), window); }

void map_window(WindowId window) { XMapWindow(display(), window); }

void inherit_cursor(WindowId window) { XUndefineCursor(display(), window); }

void report_held_keys_as_presses() { XkbSetDetectableAutoRepeat(display(), True, nullptr); }

std::optional<std::chrono::milliseconds> auto_repeat_delay() {
    unsigned int delay = 0, interval = 0;
    if (!connected() || !XkbGetAutoRepeatRate(display(), XkbUseCoreKbd, &delay, &interval)) return std::nullopt;
    return std::chrono::milliseconds(delay);
}

std::optional<std::string_view> resource(const char* program, const char* option) {
    if (!connected()) return std::nullopt;
    const char* value = XGetDefault(display(), program, option);
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
}

}  // namespace forms::x11
