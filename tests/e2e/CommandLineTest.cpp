// The program's command line as a user types it: --help and --version print and end without a
// display, anything unknown is one line on standard error and code 2, and the X toolkit's -display
// and -geometry act on the real window.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "keyblend/Version.h"
#include "tests/e2e/WindowFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

std::string contents(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// No display is reachable (":65000"), so that a program that went on to open its window would end
// with code 1 and say so.
TEST(CommandLine, HelpAndVersionPrintAndEndAndAnythingElseIsRefusedWithCode2) {
    const std::string folder = make_temp_dir("keyblend-args-XXXXXX");
    const struct {
        std::vector<std::string> arguments;
        int code;
        std::string out_starts, err;
    } cases[] = {
        {{"--help"}, 0, "Usage: keyblend [-display DISPLAY] [-geometry WIDTHxHEIGHT+X+Y]\n", ""},
        {{"--version"}, 0, "keyblend " KEYBLEND_VERSION "\n", ""},
        {{"--verbose"}, 2, "", "keyblend: unknown option \"--verbose\" (see --help)\n"},
        {{"img.bmp"}, 2, "", "keyblend: unexpected argument \"img.bmp\" (see --help)\n"},
        {{"-geometry", "huge"}, 2, "", "keyblend: invalid geometry \"huge\" (see --help)\n"},
        {{"-display"}, 2, "", "keyblend: option -display needs a display name (see --help)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        xdriver::ProgramOptions options;
        options.arguments = c.arguments;
        options.stdout_file = folder + "/stdout.txt";
        Program program(KEYBLEND_EXECUTABLE, folder, ":65000", folder + "/stderr.txt", options);
        EXPECT_EQ(program.wait_exit(), c.code);
        const std::string out = contents(folder + "/stdout.txt");
        EXPECT_TRUE(out.starts_with(c.out_starts)) << out;
        EXPECT_EQ(out.empty(), c.out_starts.empty()) << out;
        EXPECT_EQ(contents(folder + "/stderr.txt"), c.err);
    }
    fs::remove_all(folder);
}

// -display wins over DISPLAY, which names a server that is not there.
TEST_F(WindowTest, DisplayOptionOpensTheWindowOnTheDisplayItNames) {
    ProgramOptions options;
    options.arguments = {"-display", xvfb_.display_name()};
    program_ = std::make_unique<Program>(executable_, elsewhere_, ":65000", folder_ + "/stderr.txt", options);
    main_ = x_.wait_for_window(kCaption);
    ASSERT_NE(main_, 0u) << "no window on the display -display names: " << program_log();
    expect_clean_exit();
}

// Under openbox the outer frame lands where -geometry says, and has the size it gives.
TEST_F(WindowTest, GeometryOptionPlacesAndSizesTheWindowsFrame) {
    ASSERT_NO_FATAL_FAILURE(start_window_manager());
    const struct {
        const char* geometry;
        Rect frame;
    } cases[] = {
        {"720x520+0+0", {0, 0, 720, 520}},
        // From the right and bottom edges of the 1280 x 1024 screen, at the size the description gives.
        {"-100-60", {1280 - kDesignedFrame.w - 100, 1024 - kDesignedFrame.h - 60, kDesignedFrame.w, kDesignedFrame.h}},
        {"+40-30", {40, 1024 - kDesignedFrame.h - 30, kDesignedFrame.w, kDesignedFrame.h}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.geometry);
        ProgramOptions options;
        options.arguments = {"-geometry", c.geometry};
        ASSERT_NO_FATAL_FAILURE(start(options));
        EXPECT_EQ(outer_frame(x_, main_), c.frame);
        expect_clean_exit();
        program_.reset();
    }
}

}  // namespace
