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

using namespace std::chrono_literals;

class XClient {
public:
    explicit XClient(const std::string& display_name);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    // Top-level windows that are mapped, in stacking order, bottom first. Under a window manager,
    // the program's windows inside the manager's frames.
    std::vector<XWindow> top_level_windows();
    // Whether a window manager has announced itself on the root window.
    bool window_manager_running();
    std::string name(XWindow window);                                      // WM_NAME
    std::optional<std::string> text_property(XWindow window, const char* property);
    std::vector<unsigned long> cardinal_property(XWindow window, const char* property);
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
    void key(XWindow window, unsigned long keysym);
    void unmap(XWindow window);
    void map(XWindow window);
    void resize(XWindow window, int w, int h);
    // What a window manager does for the close box or Alt+F4.
    void request_close(XWindow window);
    // The desktop's X resources (RESOURCE_MANAGER on the root window), as a session manager sets them.
    void set_desktop_resources(const std::string& resources);
    void sync();

private:
    Display* display_ = nullptr;
};

}  // namespace xdriver
