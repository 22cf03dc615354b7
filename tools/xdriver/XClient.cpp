#include "tools/xdriver/XClient.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "tools/xdriver/Wait.h"

namespace xdriver {
namespace {

// XGetImage and friends on a window that has just gone away raise X errors, which by default end
// the client; a test must see them as failed reads instead.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

XClient::XClient(const std::string& display_name) {
    // A themed cursor may be animated, and the server then shows one frame after another: our cursors
    // (font_cursor_image) stand still, as the program's do (Program.cpp), so that two looks at one
    // cursor see the same image whenever they are taken.
    setenv("XCURSOR_ANIM", "false", 1);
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

namespace {

std::vector<Window> children_of(Display* display, Window window) {
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> out;
    if (XQueryTree(display, window, &root_return, &parent, &children, &count) != 0 && children != nullptr) {
        out.assign(children, children + count);
    }
    if (children != nullptr) XFree(children);
    return out;
}

// The client window in a window manager's frame: the one that carries WM_STATE, searched breadth
// first; the frame itself where there is none (no window manager).
Window client_in(Display* display, Window frame) {
    const Atom wm_state = XInternAtom(display, "WM_STATE", False);
    std::vector<Window> level{frame};
    for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
        std::vector<Window> next;
        for (const Window w : level) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(display, w, wm_state, 0, 0, False, AnyPropertyType, &type, &format, &count, &after,
                               &data);
            if (data != nullptr) XFree(data);
            if (type != None) return w;
            const auto children = children_of(display, w);
            next.insert(next.end(), children.begin(), children.end());
        }
        level = std::move(next);
    }
    return frame;
}

}  // namespace

std::vector<XWindow> XClient::top_level_windows() {
    sync();
    std::vector<XWindow> out;
    for (const Window frame : children_of(display_, DefaultRootWindow(display_))) {
        if (!viewable(frame)) continue;
        const Window client = client_in(display_, frame);
        if (viewable(client)) out.push_back(client);
    }
    return out;
}

XWindow XClient::root() { return DefaultRootWindow(display_); }

std::vector<unsigned long> XClient::long_property(XWindow window, const char* property) {
    return format32_property(window, property, AnyPropertyType);
}

std::string XClient::atom_name(unsigned long atom) {
    char* name = XGetAtomName(display_, atom);
    std::string out = name != nullptr ? name : "";
    if (name != nullptr) XFree(name);
    return out;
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
    if (XGetWindowProperty(display_, window, atom, 0, 1 << 16, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) != Success ||
        type == 0) {
        if (data != nullptr) XFree(data);
        return std::nullopt;
    }
    std::string out(reinterpret_cast<const char*>(data), count);
    XFree(data);
    return out;
}

std::vector<unsigned long> XClient::cardinal_property(XWindow window, const char* property) {
    return format32_property(window, property, XA_CARDINAL);
}

std::vector<unsigned long> XClient::format32_property(XWindow window, const char* property, unsigned long type) {
    const Atom atom = XInternAtom(display_, property, False);
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(display_, window, atom, 0, 1 << 20, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        format == 32 && data != nullptr) {
        // Format-32 properties come back as longs.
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

void XClient::move_pointer(int screen_x, int screen_y) {
    XTestFakeMotionEvent(display_, -1, screen_x, screen_y, CurrentTime);
    sync();
}

void XClient::key(XWindow window, unsigned long keysym) { press(window, {keysym}); }

void XClient::press(XWindow window, const std::vector<unsigned long>& keysyms, std::chrono::milliseconds hold) {
    // With no window manager, keys go where the pointer is or where focus is set.
    const Rect where = geometry(window);
    XTestFakeMotionEvent(display_, -1, where.x + where.w / 2, where.y + 4, CurrentTime);
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    std::vector<KeyCode> codes;
    for (const unsigned long keysym : keysyms) codes.push_back(XKeysymToKeycode(display_, keysym));
    for (const KeyCode code : codes) XTestFakeKeyEvent(display_, code, True, CurrentTime);
    sync();
    // A key held longer than the server's auto-repeat delay repeats its press.
    if (hold > 0ms) std::this_thread::sleep_for(hold);
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        XTestFakeKeyEvent(display_, *code, False, CurrentTime);
    sync();
}

void XClient::hold_key(unsigned long keysym) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), True, CurrentTime);
    sync();
}

void XClient::release_key(unsigned long keysym) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), False, CurrentTime);
    sync();
}

void XClient::minimise(XWindow window) {
    XIconifyWindow(display_, window, DefaultScreen(display_));
    sync();
}

unsigned long XClient::wm_state(XWindow window) {
    const auto state = long_property(window, "WM_STATE");
    return state.empty() ? 0 : state.front();
}

CursorImage XClient::cursor_image() {
    CursorImage out;
    XFixesCursorImage* image = XFixesGetCursorImage(display_);
    if (image == nullptr) return out;
    out.width = image->width;
    out.height = image->height;
    out.xhot = image->xhot;
    out.yhot = image->yhot;
    out.argb.assign(image->pixels, image->pixels + static_cast<std::size_t>(image->width) * image->height);
    XFree(image);
    return out;
}

CursorImage XClient::font_cursor_image(unsigned int shape) {
    // A small window of our own with that cursor, the pointer moved over it.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.cursor = XCreateFontCursor(display_, shape);
    const Window probe = XCreateWindow(display_, root(), 0, 0, 16, 16, 0, CopyFromParent, InputOnly, CopyFromParent,
                                       CWOverrideRedirect | CWCursor, &attributes);
    XMapRaised(display_, probe);
    move_pointer(8, 8);
    const CursorImage image = cursor_image();
    XDestroyWindow(display_, probe);
    XFreeCursor(display_, attributes.cursor);
    sync();
    return image;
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
