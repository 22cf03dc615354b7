#include "platform/forms/FrameExtents.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/forms/DialogHints.h"

namespace forms {
namespace {

bool window_manager_running(Display* display) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                                          &type, &format, &count, &after, &data);
    const bool running = status == Success && type == XA_WINDOW && count == 1;
    if (data != nullptr) XFree(data);
    return running;
}

// Whether the window manager lists _NET_REQUEST_FRAME_EXTENTS among what it supports (KWin does not).
bool frame_extents_requestable(Display* display) {
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    const Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 4096, False, XA_ATOM,
                                          &type, &format, &count, &after, &data);
    bool listed = false;
    if (status == Success && type == XA_ATOM && format == 32 && data != nullptr) {
        // Format-32 properties come back as longs.
        const auto* atoms = reinterpret_cast<const unsigned long*>(data);
        listed = std::find(atoms, atoms + count, request) != atoms + count;
    }
    if (data != nullptr) XFree(data);
    return listed;
}

bool read_extents(Display* display, Window window, Atom property, FrameExtents& out) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, property, 0, 4, False, XA_CARDINAL, &type, &format,
                                          &count, &after, &data);
    bool ok = status == Success && type == XA_CARDINAL && format == 32 && count == 4;
    if (ok) {
        // Format-32 properties come back as longs.
        const auto* values = reinterpret_cast<const long*>(data);
        const auto clamp = [](long v) { return v < 0 || v > 200 ? 0 : static_cast<int>(v); };
        out = {clamp(values[0]), clamp(values[1]), clamp(values[2]), clamp(values[3])};
    }
    if (data != nullptr) XFree(data);
    return ok;
}

// Asks for the frame of a stand-in window, never mapped, that `dress` makes of the same kind as ours.
std::optional<FrameExtents> query(const std::function<void(Display*, Window)>& dress) {
    fl_open_display();
    Display* display = fl_display;
    FrameExtents extents;
    if (display == nullptr || !window_manager_running(display)) return extents;
    if (!frame_extents_requestable(display)) return std::nullopt;

    const Window root = DefaultRootWindow(display);
    const Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    const Atom property = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    const Window probe = XCreateSimpleWindow(display, root, 0, 0, 100, 100, 0, 0, 0);
    if (dress) dress(display, probe);
    XSelectInput(display, probe, PropertyChangeMask);

    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = probe;
    message.xclient.message_type = request;
    message.xclient.format = 32;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    XFlush(display);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    bool found = false;
    while (!found && std::chrono::steady_clock::now() < deadline) {
        XEvent event;
        if (XCheckTypedWindowEvent(display, probe, PropertyNotify, &event) && event.xproperty.atom == property) {
            found = read_extents(display, probe, property, extents);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    XDestroyWindow(display, probe);
    XFlush(display);
    if (!found) return std::nullopt;
    return extents;
}

}  // namespace

std::optional<FrameExtents> query_frame_extents() { return query({}); }

std::optional<FrameExtents> query_dialog_frame_extents(unsigned long owner) {
    return query([owner](Display* display, Window probe) {
        DialogHints(display).apply(probe, owner);
        XSizeHints size{};
        size.flags = PMinSize | PMaxSize;
        size.min_width = size.max_width = size.min_height = size.max_height = 100;
        XSetWMNormalHints(display, probe, &size);
    });
}

FramePlacement::FramePlacement(Fl_Window& window, Place place) : window_(window), place_(std::move(place)) {
    Display* display = fl_display;
    xid_ = fl_xid(&window);
    property_ = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    // The window manager says it by changing a property of ours: we ask to hear of such changes.
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, xid_, &attributes) != 0) {
        XSelectInput(display, xid_, attributes.your_event_mask | PropertyChangeMask);
    }
    // One handler for all: FLTK removes system handlers by function, not by their data.
    static const bool watching = (Fl::add_system_handler(on_event, nullptr), true);
    (void)watching;
    placements().push_back(this);
    try_place();  // framed already
}

FramePlacement::~FramePlacement() { std::erase(placements(), this); }

std::vector<FramePlacement*>& FramePlacement::placements() {
    // Never destroyed: forms that outlive static objects end their placements at exit.
    static auto& all = *new std::vector<FramePlacement*>;
    return all;
}

int FramePlacement::on_event(void* event, void*) {
    const auto& x = *static_cast<const XEvent*>(event);
    if (x.type != PropertyNotify || x.xproperty.state != PropertyNewValue) return 0;
    for (FramePlacement* p : placements()) {
        if (x.xproperty.window == p->xid_ && x.xproperty.atom == p->property_) p->try_place();
    }
    return 0;  // FLTK handles it as ever
}

void FramePlacement::try_place() {
    FrameExtents border;
    if (placed_ || !window_.shown() || !read_extents(fl_display, xid_, property_, border)) return;
    placed_ = true;
    place_(border);
}

}  // namespace forms
