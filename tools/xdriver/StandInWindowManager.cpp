#include "tools/xdriver/StandInWindowManager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <stdexcept>
#include <vector>

#include "tools/xdriver/Wait.h"
#include "tools/xdriver/XClient.h"

namespace xdriver {
namespace {

void set_longs(Display* display, Window window, const char* property, Atom type, const std::vector<long>& values) {
    XChangeProperty(display, window, XInternAtom(display, property, False), type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
}

// Says that a window manager runs and what it supports, as EWMH asks.
void announce(Display* display) {
    const Window root = DefaultRootWindow(display);
    const Window check = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
    set_longs(display, check, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, {static_cast<long>(check)});
    std::vector<long> supported;
    for (const char* name : {"_NET_SUPPORTED", "_NET_SUPPORTING_WM_CHECK", "_NET_FRAME_EXTENTS", "_NET_WM_STATE",
                             "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG"}) {
        supported.push_back(static_cast<long>(XInternAtom(display, name, False)));
    }
    set_longs(display, root, "_NET_SUPPORTED", XA_ATOM, supported);
    set_longs(display, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, {static_cast<long>(check)});
}

}  // namespace

StandInWindowManager::StandInWindowManager(const std::string& display_name, Border border, XClient& x)
    : border_(border), thread_([this, display_name] { run(display_name); }) {
    if (!wait_until([&] { return !x.long_property(x.root(), "_NET_SUPPORTING_WM_CHECK").empty(); })) {
        stop_ = true;
        thread_.join();
        throw std::runtime_error("the stand-in window manager did not start");
    }
}

StandInWindowManager::~StandInWindowManager() {
    stop_ = true;
    thread_.join();
}

void StandInWindowManager::run(const std::string& display_name) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) return;
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureRedirectMask | SubstructureNotifyMask);
    announce(display);
    XSync(display, False);
    const Atom wm_state = XInternAtom(display, "WM_STATE", False);
    while (!stop_) {
        if (XPending(display) == 0) {
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            poll(&p, 1, 20);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapRequest) {
            const Window window = event.xmaprequest.window;
            XMapWindow(display, window);
            set_longs(display, window, "WM_STATE", wm_state, {NormalState, None});
            set_longs(display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL,
                      {border_.left, border_.right, border_.top, border_.bottom});
        } else if (event.type == ConfigureRequest) {
            const XConfigureRequestEvent& r = event.xconfigurerequest;
            XWindowChanges changes{};
            changes.x = r.x;
            changes.y = r.y;
            changes.width = r.width;
            changes.height = r.height;
            changes.border_width = r.border_width;
            changes.sibling = r.above;
            changes.stack_mode = r.detail;
            XConfigureWindow(display, r.window, static_cast<unsigned>(r.value_mask), &changes);
        }
        XFlush(display);
    }
    XCloseDisplay(display);
}

}  // namespace xdriver
