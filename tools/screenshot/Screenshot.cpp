// keyblend_screenshot <program> <png>: runs the program on a private Xvfb, clicks Button1 once, saves
// the window's client area as a PNG and closes the program. Used by scripts/run where no display is.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "platform/forms/MessageBox.h"
#include "tools/pngwrite/PngWriter.h"
#include "tools/xdriver/Program.h"
#include "tools/xdriver/Wait.h"
#include "tools/xdriver/XClient.h"
#include "tools/xdriver/Xvfb.h"

namespace {

using namespace std::chrono_literals;
using forms::kBoxTextProperty;

constexpr xdriver::Rect kClientArea{0, 0, 696, 480};
constexpr xdriver::Rect kButton{212, 178, 75, 25};
constexpr std::uint32_t kFace = 0xD4D0C8;  // 212, 208, 200

int screenshot(const char* program_path, const char* png) {
    xdriver::Xvfb xvfb;
    xdriver::XClient x(xvfb.display_name());
    const std::string log = std::string(png) + ".log";
    xdriver::Program program(program_path, ".", xvfb.display_name(), log);
    const xdriver::XWindow window = x.wait_for_window("Form1");
    if (window == 0) {
        std::fprintf(stderr, "the window did not appear (see %s)\n", log.c_str());
        return 1;
    }
    xdriver::wait_until([&] { return x.capture(window, kClientArea).at(5, 5) == kFace; });
    const xdriver::Rect where = x.geometry(window);
    x.click(where.x + kButton.x + kButton.w / 2, where.y + kButton.y + kButton.h / 2);
    // The picture has arrived once the corner is no longer the face colour, or a box has opened.
    xdriver::wait_until([&] {
        return x.capture(window, kClientArea).at(5, 5) != kFace || x.wait_for_window_with(kBoxTextProperty, 0ms) != 0;
    });
    std::this_thread::sleep_for(200ms);
    const xdriver::Image shot = x.capture(window, kClientArea);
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
