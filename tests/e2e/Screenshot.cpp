// keyblend_screenshot <program> <png>: runs the program on a private Xvfb, clicks Button1 once, saves
// the window's client area as a PNG and closes the program. Used by scripts/run where no display is.

#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "tests/e2e/PngWriter.h"
#include "tests/e2e/XSession.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: keyblend_screenshot <program> <png>\n");
        return 2;
    }
    using namespace std::chrono_literals;
    try {
        e2e::Xvfb xvfb;
        e2e::XClient x(xvfb.display_name());
        const std::string log = std::string(argv[2]) + ".log";
        e2e::Program program(argv[1], ".", xvfb.display_name(), log);
        const e2e::XWindow window = x.wait_for_window("Form1");
        if (window == 0) {
            std::fprintf(stderr, "the window did not appear (see %s)\n", log.c_str());
            return 1;
        }
        const e2e::Rect client{0, 0, 696, 480};
        constexpr std::uint32_t face = 0xD4D0C8;
        e2e::wait_until([&] { return x.capture(window, client).at(5, 5) == face; });
        const e2e::Rect where = x.geometry(window);
        x.click(where.x + 212 + 37, where.y + 178 + 12);
        // The picture has arrived once the corner is no longer the face colour, or a box has opened.
        e2e::wait_until([&] {
            return x.capture(window, client).at(5, 5) != face || x.wait_for_window_with("_KEYBLEND_TEXT", 0ms) != 0;
        });
        std::this_thread::sleep_for(200ms);
        if (!e2e::write_png(argv[2], x.capture(window, client))) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
        if (const e2e::XWindow box = x.wait_for_window_with("_KEYBLEND_TEXT", 0ms)) {
            std::fprintf(stderr, "the program shows a box: %s\n", x.text_property(box, "_KEYBLEND_TEXT")->c_str());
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
    } catch (const std::exception& e) {
        std::fprintf(stderr, "keyblend_screenshot: %s\n", e.what());
        return 1;
    }
}
