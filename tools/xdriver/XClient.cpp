#include "tools/xdriver/XClient.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <stdexcept>

#include "tools/xdriver/Wait.h"

namespace xdriver {
namespace {

// XGetImage and friends on a window that has just gone away raise X errors, which by default end
// the client; a test must see them as failed reads instead.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

bool has_property(Display* display, Window window, Atom property) {
    int count = 0;
    Atom* properties = XListProperties(display, window, &count);
    const bool found =
        properties != nullptr && std::find(properties, properties + count, property) != properties + count;
    if (properties != nullptr) XFree(properties);
    return found;
}

// The window at or below `window` that carries `property`, or 0.
Window find_with(Display* display, Window window, Atom property) {
    if (has_property(display, window, property)) return window;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) != 0) {
        for (unsigned int i = 0; i < count && found == 0; ++i) found = find_with(display, children[i], property);
    }
    if (children != nullptr) XFree(children);
    return found;
}

}  // namespace

XClient::XClient(const std::string& display_name) {
    XSetErrorHandler(ignore_x_error);
    display_ = XOpenDisplay(display_name.c_str());
    if (display_ == nullptr) throw std::runtime_error("cannot open display " + display_name);
}

XClient::~XClient() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

void XClient::sync() { XSync(display_, False); }

void XClient::set_desktop_resources(const std::string& resources) {
    XChangeProperty(display_, DefaultRootWindow(display_), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
    sync();
}

std::vector<XWindow> XClient::top_level_windows() {
    sync();
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<XWindow> out;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count) == 0) return out;
    // A window manager marks each window it manages with WM_STATE, inside a frame of its own.
    const Atom wm_state = XInternAtom(display_, "WM_STATE", False);
    for (unsigned int i = 0; i < count; ++i) {
        if (!viewable(children[i])) continue;
        const Window managed = find_with(display_, children[i], wm_state);
        out.push_back(managed != 0 ? managed : children[i]);
    }
    if (children != nullptr) XFree(children);
    return out;
}

bool XClient::window_manager_running() {
    const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    return has_property(display_, DefaultRootWindow(display_), check);
}

bool XClient::viewable(XWindow window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) == 0) return false;
    return attributes.map_state == IsViewable;
}

std::string XClient::name(XWindow window) {
    char* name = nullptr;
    std::string out;
    if (XFetchName(display_, window, &name) != 0 && name != nullptr) {
        out = name;
        XFree(name);
    }
    return out;
}

std::optional<std::string> XClient::text_property(XWindow window, const char* property) {
    const Atom atom = XInternAtom(display_, property, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, atom, 0, 1 << 16, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) != Success ||
        type == 0) {
        if (data != nullptr) XFree(data);
        return std::nullopt;
    }
    std::string out(reinterpret_cast<const char*>(data), count);
    XFree(data);
    return out;
}

std::vector<unsigned long> XClient::cardinal_property(XWindow window, const char* property) {
    const Atom atom = XInternAtom(display_, property, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(display_, window, atom, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        format == 32 && data != nullptr) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        out.assign(values, values + count);
    }
    if (data != nullptr) XFree(data);
    return out;
}

Rect XClient::geometry(XWindow window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) == 0) return {};
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

XWindow XClient::wait_for_window(const std::string& title, std::chrono::milliseconds timeout) {
    XWindow found = 0;
    wait_until(
        [&] {
            for (const XWindow w : top_level_windows()) {
                if (name(w) == title) {
                    found = w;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

XWindow XClient::wait_for_window_with(const char* property, std::chrono::milliseconds timeout) {
    XWindow found = 0;
    wait_until(
        [&] {
            for (const XWindow w : top_level_windows()) {
                if (text_property(w, property)) {
                    found = w;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

Image XClient::capture(XWindow window, Rect area) {
    const Rect where = geometry(window);
    Image image;
    XImage* x = XGetImage(display_, DefaultRootWindow(display_), where.x + area.x, where.y + area.y,
                          static_cast<unsigned>(area.w), static_cast<unsigned>(area.h), AllPlanes, ZPixmap);
    if (x == nullptr) return image;
    image.width = area.w;
    image.height = area.h;
    image.rgb.reserve(static_cast<std::size_t>(area.w) * static_cast<std::size_t>(area.h));
    for (int row = 0; row < area.h; ++row) {
        for (int col = 0; col < area.w; ++col) {
            image.rgb.push_back(static_cast<std::uint32_t>(XGetPixel(x, col, row)) & 0xFFFFFFu);
        }
    }
    XDestroyImage(x);
    return image;
}

void XClient::click(int screen_x, int screen_y) {
    XTestFakeMotionEvent(display_, -1, screen_x, screen_y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    sync();
}

void XClient::key(XWindow window, unsigned long keysym) {
    // With no window manager, keys go where the pointer is or where focus is set.
    const Rect where = geometry(window);
    XTestFakeMotionEvent(display_, -1, where.x + where.w / 2, where.y + 4, CurrentTime);
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    sync();
}

void XClient::unmap(XWindow window) {
    XUnmapWindow(display_, window);
    sync();
}

void XClient::map(XWindow window) {
    XMapWindow(display_, window);
    sync();
}

void XClient::resize(XWindow window, int w, int h) {
    XResizeWindow(display_, window, static_cast<unsigned>(w), static_cast<unsigned>(h));
    sync();
}

void XClient::request_close(XWindow window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    sync();
}

}  // namespace xdriver
