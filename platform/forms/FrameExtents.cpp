#include "platform/forms/FrameExtents.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <functional>
#include <thread>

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
FrameExtents query(const std::function<void(Display*, Window)>& dress) {
    fl_open_display();
    Display* display = fl_display;
    FrameExtents extents;
    if (display == nullptr || !window_manager_running(display)) return extents;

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
    return extents;
}

}  // namespace

FrameExtents query_frame_extents() { return query({}); }

FrameExtents query_dialog_frame_extents(unsigned long owner) {
    return query([owner](Display* display, Window probe) {
        DialogHints(display).apply(probe, owner);
        XSizeHints size{};
        size.flags = PMinSize | PMaxSize;
        size.min_width = size.max_width = size.min_height = size.max_height = 100;
        XSetWMNormalHints(display, probe, &size);
    });
}

}  // namespace forms
