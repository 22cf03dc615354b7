/*
 * Runs shell commands and installed programs for the tests and compares what they paint or write
 * with an expected picture built here. That picture comes from reading the two demo bitmaps and
 * passing their pixels to the reference composition. The window check compares it with screen
 * captures taken before and after a click, the command-line check with the bitmap the command
 * wrote. Both checks report by string, empty meaning success, while an unreadable bitmap throws
 * instead.
 */
#include "tests/install/InstalledProgram.h"
#include "tests/support/Files.h"

#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "tests/support/ReferenceComposition.h"
#include "tests/support/TempDir.h"
#include "tools/xdriver/Program.h"
#include "tools/xdriver/ProgramWindow.h"
#include "tools/xdriver/Wait.h"
#include "tools/xdriver/XClient.h"
#include "tools/xdriver/Xvfb.h"

namespace install {
namespace {

// An uncompressed 24-bit picture, as the demo pictures are stored; read here on its own, so that the
// expectation owes nothing to the program's decoder.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;  // 0x00RRGGBB, rows from the top
};

// Assembles `size` bytes, least significant first, by walking from the last one down: 36 00 00 00
// gives 0x36, which is 54. With a size of 3, a pixel stored as blue, green, red comes out as
// 0x00RRGGBB. `at` makes a read past the end throw rather than return garbage.
std::uint32_t le(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
    }
    return value;
}

Picture read_rgb24_bmp(const std::string& path) {
    const std::string bytes = read_file(path);
    // The size test must come first, since the fixed header offsets read after it all lie within
    // the first 54 bytes. The height is taken as signed because a negative one marks rows stored
    // from the top, which the loop below does not handle.
    if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0 || le(bytes, 28, 2) != 24 || le(bytes, 30, 4) != 0 ||
        static_cast<std::int32_t>(le(bytes, 22, 4)) <= 0) {
        throw std::runtime_error(path + " is not a bottom-up, uncompressed 24-bit BMP");
    }
    Picture picture{static_cast<int>(le(bytes, 18, 4)), static_cast<int>(le(bytes, 22, 4)), {}};
    const std::size_t offset = le(bytes, 10, 4);
    // Each stored row is padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes
    // 16.
    const std::size_t stride = (static_cast<std::size_t>(picture.width) * 3 + 3) / 4 * 4;
    for (int y = 0; y < picture.height; ++y) {
        // The file holds the bottom row first, so y = 0 fetches the last stored row and the result
        // runs from the top.
        const std::size_t row = offset + static_cast<std::size_t>(picture.height - 1 - y) * stride;
        for (int x = 0; x < picture.width; ++x) {
            picture.rgb.push_back(le(bytes, row + 3 * static_cast<std::size_t>(x), 3));
        }
    }
    return picture;
}

// The composition a click must paint, worked out from the rules alone.
Picture demo_composition() {
    const Picture background = read_rgb24_bmp(demo_dir() + "/Облака.bmp");
    const Picture overlay = read_rgb24_bmp(demo_dir() + "/img.bmp");
    return {background.width, background.height,
            support::reference_composition(background.width, background.height, background.rgb, overlay.width,
                                           overlay.height, overlay.rgb)};
}

std::string first_difference(const xdriver::Image& actual, const xdriver::Image& expected) {
    // `std::mismatch` gets no end for the second range, so unequal sizes have to be turned away
    // before it runs.
    if (actual.rgb.size() != expected.rgb.size()) return "the window could not be read";
    const auto mismatch = std::mismatch(actual.rgb.begin(), actual.rgb.end(), expected.rgb.begin());
    if (mismatch.first == actual.rgb.end()) return "";
    const auto at = static_cast<int>(mismatch.first - actual.rgb.begin());
    std::ostringstream out;
    // The index counts along rows: with a width of 200, index 405 is reported as 5,2.
    out << "first difference at " << at % actual.width << "," << at / actual.width << ": " << std::hex
        << *mismatch.first << " instead of " << *mismatch.second;
    return out.str();
}

}  // namespace

CommandResult run(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    // Reads until the pipe is at its end, so that the command is not cut short by an early close
    // and `output` is complete.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string missing_build(const std::string& file, const std::string& how) {
    if (std::filesystem::exists(file)) return {};
    return file + " is missing; it is built by: " + how;
}

bool other_builds_required() {
    const char* value = std::getenv("KEYBLEND_OTHER_BUILDS");
    return value != nullptr && std::string_view(value) == "required";
}

std::string release_dir() { return KEYBLEND_RELEASE_DIR; }
std::string demo_dir() { return release_dir() + "/app"; }

std::string read_file(const std::string& path) { return support::file_text(path); }

std::string paints_demo_composition(const std::string& program) {
    // Worked out before anything starts, so an unreadable demo picture throws without a server or
    // program running.
    const Picture composition = demo_composition();
    const support::TempDir elsewhere("keyblend-cwd");
    const std::string log = elsewhere.path() + "/stderr.txt";
    // Locals are destroyed in reverse order: the program goes before the client and the display it
    // uses, and the folder holding its log goes last.
    xdriver::Xvfb xvfb;
    xdriver::XClient client(xvfb.display_name());
    xdriver::Program running(program, elsewhere.path(), xvfb.display_name(), log);
    const auto with_log = [&](const std::string& what) {
        return what + "; the program's standard error:\n" + read_file(log);
    };

    const xdriver::ProgramWindow& form = xdriver::program_window();
    const xdriver::XWindow window = client.wait_for_window(form.caption);
    if (window == 0) return with_log("the main window did not appear");
    xdriver::Image before, now;
    if (!xdriver::wait_until([&] {
            // Keeps the previous capture beside the new one, as the readiness check takes both; on
            // the first pass `before` is still an empty image.
            before = std::exchange(now, client.capture(window, form.client));
            return xdriver::shows_ready_window(now, before);
        })) {
        return with_log("the window never showed its button");
    }
    // Built on the capture taken before the click, so whatever the composition does not cover must
    // look the same afterwards.
    const xdriver::Image expected = xdriver::with_painting(now, composition.width, composition.height, composition.rgb);

    const xdriver::Rect where = client.geometry(window);
    const xdriver::Point button = xdriver::button_centre();
    client.click(where.x + button.x, where.y + button.y);
    // The capture is stored in `now` so that, on a timeout, the message describes the last picture
    // compared.
    if (!xdriver::wait_until([&] { return (now = client.capture(window, form.client)).rgb == expected.rgb; })) {
        return with_log("the click did not paint the demo composition: " + first_difference(now, expected));
    }
    client.request_close(window);
    const auto code = running.wait_exit();
    // A missing exit code also differs from 0, so it counts as a failure and is shown as -999.
    if (code != 0) return with_log("the program did not end with 0 but with " + std::to_string(code.value_or(-999)));
    return "";
}

std::string composes_demo_composition(const std::string& program) {
    const support::TempDir elsewhere("keyblend-compose-cwd");
    const std::string output = elsewhere.file("composed.bmp");
    const CommandResult composed =
        run("cd " + quoted(elsewhere.path()) + " && " + quoted(program) + " " + quoted(demo_dir() + "/Облака.bmp") +
            " " + quoted(demo_dir() + "/img.bmp") + " composed.bmp");
    if (composed.status != 0) return "it ended with " + std::to_string(composed.status) + ": " + composed.output;
    const Picture written = read_rgb24_bmp(output);
    const Picture expected = demo_composition();
    // Sizes are compared on their own because equal pixel lists do not prove equal shapes: 2 by 6
    // and 3 by 4 both hold 12 pixels.
    if (written.width != expected.width || written.height != expected.height)
        return "it wrote a picture of another size";
    if (written.rgb != expected.rgb) return "its picture differs from the demo composition";
    return "";
}

}  // namespace install
