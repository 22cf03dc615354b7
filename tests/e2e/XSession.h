#pragma once
// Drives the real program on a private X server: starts Xvfb, starts the program, finds its windows,
// reads their pixels and properties, clicks, types and closes them as a user and a window manager would.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

using Display = struct _XDisplay;
namespace e2e {

using XWindow = unsigned long;  // an X Window id

using namespace std::chrono_literals;

// Polls `done` every few milliseconds until it holds or `timeout` passes; returns whether it held.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s);

// A private Xvfb on a display number it picks itself (-displayfd); stopped by the destructor.
class Xvfb {
public:
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    const std::string& display_name() const { return display_name_; }

private:
    pid_t pid_ = -1;
    std::string display_name_;
};

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
    bool operator==(const Rect&) const = default;
};

// R,G,B pixels, row by row.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;  // 0x00RRGGBB
    std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
};

class XClient {
public:
    explicit XClient(const std::string& display_name);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    // Top-level windows that are mapped, in stacking order, bottom first.
    std::vector<XWindow> top_level_windows();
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

// How the program is started, beyond its display and folders.
struct ProgramOptions {
    // Appended to the ASAN_OPTIONS that the tests run with.
    std::string asan_options;
    // Runs it with this id as user and group, without supplementary groups: a test running as root
    // needs that to meet a file it may not read.
    std::optional<uid_t> run_as;
    // LeakSanitizer's suppressions; empty: the project's own file (a run_as user may not reach it).
    std::string lsan_suppressions;
};

// The project's LeakSanitizer suppressions for the X and font libraries.
const char* project_lsan_suppressions();

// The program, started with DISPLAY set, in a working directory of the test's choosing; killed by the
// destructor if still running. Its standard error goes to a file, shown when a test fails.
class Program {
public:
    Program(const std::string& executable, const std::string& working_directory, const std::string& display_name,
            const std::string& stderr_file, const ProgramOptions& options = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool running();
    // The exit code, or -(signal) when it was killed by one; nullopt if still running at the timeout.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = 15s);
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace e2e
