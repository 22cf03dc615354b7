#pragma once
// A client of the program's X server: finds its windows, reads their pixels and properties, clicks,
// types and closes them as a user and a window manager would.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tools/xdriver/Image.h"

using Display = struct _XDisplay;
namespace xdriver {

using XWindow = unsigned long;  // an X Window id

// The pointer's picture: ARGB pixels, row by row.
struct CursorImage {
    int width = 0, height = 0, xhot = 0, yhot = 0;
    std::vector<unsigned long> argb;
    bool operator==(const CursorImage&) const = default;
};

using namespace std::chrono_literals;

class XClient {
public:
    explicit XClient(const std::string& display_name);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    // Top-level windows that are mapped, in stacking order, bottom first; under a window manager the
    // clients inside its frames.
    std::vector<XWindow> top_level_windows();
    XWindow root();
    std::string name(XWindow window);  // WM_NAME
    std::optional<std::string> text_property(XWindow window, const char* property);
    std::vector<unsigned long> cardinal_property(XWindow window, const char* property);
    // A format-32 property of any type (atoms, windows, hints), empty when there is none.
    std::vector<unsigned long> long_property(XWindow window, const char* property);
    std::string atom_name(unsigned long atom);
    // Position on the screen and size of the window's client area.
    Rect geometry(XWindow window);
    bool viewable(XWindow window);

    // The window named `title` once it is mapped, or 0 after the timeout.
    XWindow wait_for_window(const std::string& title, std::chrono::milliseconds timeout = 15s);
    // A mapped window that carries `property` (the program's boxes publish their text so).
    XWindow wait_for_window_with(const char* property, std::chrono::milliseconds timeout = 15s);

    // Screen pixels in a rectangle given in the window's client coordinates.
    Image capture(XWindow window, Rect area);

    void click(int screen_x, int screen_y);
    void move_pointer(int screen_x, int screen_y);
    void key(XWindow window, unsigned long keysym);
    // As key(), for keys pressed together (Shift+Tab) and held for `hold` before they are let go in
    // the reverse order.
    void press(XWindow window, const std::vector<unsigned long>& keysyms, std::chrono::milliseconds hold = 0ms);
    // A key pressed and held, as by another program or before the window opened, until released.
    void hold_key(unsigned long keysym);
    void release_key(unsigned long keysym);
    // What a window manager's minimise button does: asks for the window's iconic state (WM_CHANGE_STATE).
    void minimise(XWindow window);
    // The window's ICCCM state (0 withdrawn, 1 normal, 3 iconic), 0 when it has none.
    unsigned long wm_state(XWindow window);
    // The cursor the pointer shows now, and what a core font cursor (X11/cursorfont.h) looks like here.
    CursorImage cursor_image();
    CursorImage font_cursor_image(unsigned int shape);
    void unmap(XWindow window);
    void map(XWindow window);
    void resize(XWindow window, int w, int h);
    // What a window manager does for the close box or Alt+F4.
    void request_close(XWindow window);
    // The desktop's X resources (RESOURCE_MANAGER on the root window), as a session manager sets them.
    void set_desktop_resources(const std::string& resources);
    void sync();

private:
    std::vector<unsigned long> format32_property(XWindow window, const char* property, unsigned long type);
    Display* display_ = nullptr;
};

}  // namespace xdriver
