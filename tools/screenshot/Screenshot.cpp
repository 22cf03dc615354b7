// keyblend_screenshot <program> <png>: runs the program on a private Xvfb, clicks Button1 once, saves
// the window's client area as a PNG and closes the program. Used by scripts/run where no display is.

#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "tools/pngwrite/PngWriter.h"
#include "tools/xdriver/Program.h"
#include "tools/xdriver/ProgramWindow.h"
#include "tools/xdriver/Wait.h"
#include "tools/xdriver/XClient.h"
#include "tools/xdriver/Xvfb.h"

namespace {

using namespace std::chrono_literals;
using xdriver::kBoxTextProperty;

// Whether two captures of the client area differ anywhere but on the button, which a click presses.
bool differ_beside_button(const xdriver::Image& a, const xdriver::Image& b) {
    const xdriver::Rect& button = xdriver::program_window().button;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (!button.contains(x, y) && a.at(x, y) != b.at(x, y)) return true;
        }
    }
    return false;
}

int screenshot(const char* program_path, const char* png) {
    const xdriver::ProgramWindow& form = xdriver::program_window();
    xdriver::Xvfb xvfb;
    xdriver::XClient x(xvfb.display_name());
    const std::string log = std::string(png) + ".log";
    xdriver::Program program(program_path, ".", xvfb.display_name(), log);
    const xdriver::XWindow window = x.wait_for_window(form.caption);
    if (window == 0) {
        std::fprintf(stderr, "the window did not appear (see %s)\n", log.c_str());
        return 1;
    }
    xdriver::Image before, idle;
    xdriver::wait_until([&] {
        before = std::exchange(idle, x.capture(window, form.client));
        return xdriver::shows_ready_window(idle, before);
    });
    const xdriver::Rect where = x.geometry(window);
    const xdriver::Point button = xdriver::button_centre();
    x.click(where.x + button.x, where.y + button.y);
    // The picture has arrived once the window changes beside the button, or a box has opened.
    xdriver::wait_until([&] {
        return differ_beside_button(x.capture(window, form.client), idle) ||
               x.wait_for_window_with(kBoxTextProperty, 0ms) != 0;
    });
    std::this_thread::sleep_for(200ms);
    const xdriver::Image shot = x.capture(window, form.client);
    if (!pngwrite::write_png(png, shot.width, shot.height, shot.rgb)) {
        std::fprintf(stderr, "cannot write %s\n", png);
        return 1;
    }
    if (const xdriver::XWindow box = x.wait_for_window_with(kBoxTextProperty, 0ms)) {
        std::fprintf(stderr, "the program shows a box: %s\n", x.text_property(box, kBoxTextProperty)->c_str());
        x.key(box, 0xff0d);  // Return
    }
    x.request_close(window);
    const auto code = program.wait_exit();
    if (code != 0) {
        std::fprintf(stderr, "the program ended with %d (see %s)\n", code.value_or(-1), log.c_str());
        return 1;
    }
    std::remove(log.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: keyblend_screenshot <program> <png>\n");
        return 2;
    }
    try {
        return screenshot(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "keyblend_screenshot: %s\n", e.what());
        return 1;
    }
}
