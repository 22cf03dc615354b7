#pragma once
// What the window tests share: the program's window as its description draws it, test pictures, image
// comparisons, and a fixture that runs one copy of the program from its own folder on its own X server.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tools/xdriver/Program.h"
#include "tools/xdriver/ProgramWindow.h"
#include "tools/xdriver/Wait.h"
#include "tools/xdriver/WindowManager.h"
#include "tools/xdriver/XClient.h"
#include "tools/xdriver/Xvfb.h"

namespace e2e {

using namespace std::chrono_literals;
using xdriver::drawn_bounds;
using xdriver::Image;
using xdriver::kBoxTextProperty;
using xdriver::kPaintOrigin;
using xdriver::Point;
using xdriver::Program;
using xdriver::ProgramOptions;
using xdriver::project_lsan_suppressions;
using xdriver::Rect;
using xdriver::wait_until;
using xdriver::WindowManager;
using xdriver::XClient;
using xdriver::Xvfb;
using xdriver::XWindow;

inline const std::string kCaption = xdriver::program_window().caption;
inline const std::uint32_t kFace = xdriver::program_window().face;
inline const Rect kClientArea = xdriver::program_window().client;
inline const Rect kButton = xdriver::program_window().button;
// The main window's outer frame as its description gives it: where it is placed on the screen, and its
// size, which is the client area's where nothing frames it.
inline const Rect kDesignedFrame{xdriver::program_window().place.x, xdriver::program_window().place.y, kClientArea.w,
                                 kClientArea.h};

// A length designed at 96 pixels per inch as a display of `pixels_per_inch` shows it: in proportion,
// rounded to the nearest pixel.
inline int at_density(int pixels, int pixels_per_inch) { return (pixels * pixels_per_inch + 48) / 96; }
inline Rect at_density(const Rect& r, int pixels_per_inch) {
    return {at_density(r.x, pixels_per_inch), at_density(r.y, pixels_per_inch), at_density(r.w, pixels_per_inch),
            at_density(r.h, pixels_per_inch)};
}

std::string make_temp_dir(const char* pattern);

// Which files of a folder were opened, as the kernel reports it.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& folder);
    ~OpenWatch();
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    std::multiset<std::string> opened();

private:
    int fd_;
    std::multiset<std::string> seen_;
};

// Holds the program's reads of one file until the test lets them go, so that the test looks at a click
// while it provably works, however fast the machine: HoldReads.cpp, preloaded into the program, waits in
// each read of the file while the test holds the lock on a gate file. Let go at the latest when this ends.
class HeldReads {
public:
    // Reads of `file`; the gate lies in `folder`.
    HeldReads(const std::string& file, const std::string& folder);
    ~HeldReads();
    HeldReads(const HeldReads&) = delete;
    HeldReads& operator=(const HeldReads&) = delete;

    // What the program must be started with for its reads to be held.
    void add_to(ProgramOptions& options) const;
    // Polls until a read of the file waits at the gate; returns whether one did.
    bool wait_until_reached() const;
    // Lets every read held now or later go on.
    void release();

private:
    std::string file_, gate_;
    int lock_ = -1;
};

// A test picture as its file holds it: 0x00RRGGBB pixels, top row first.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;

    std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y * width + x)]; }
    // The picture as a 24-bit BMP file.
    std::vector<std::uint8_t> bmp() const;
};

// A background with a different colour in every pixel near the corner, none of them the face colour.
Picture patterned_background(int width, int height);

// 7 x 5 with pure black (keyed out), near-black blue 1 (kept) and colours, so that the scaling and
// the keying both show.
Picture patterned_overlay(std::uint32_t colour = 0xFF8000);

// Empty when the images agree; otherwise where they first differ and in how many pixels.
std::string describe_difference(const Image& actual, const Image& expected);

// Whether two client images agree everywhere outside `hole` (a box lying over the window).
bool same_outside(const Image& a, const Image& b, Rect hole);

// The outer frame of a window that a window manager frames: its client area and _NET_FRAME_EXTENTS
// (the client area alone when the window manager gives none).
Rect outer_frame(XClient& x, XWindow window);

// The red of the error sign.
bool is_error_red(std::uint32_t rgb);

// A process's resident set (VmRSS) in KiB, from /proc; -1 when it cannot be read.
long resident_kib(pid_t pid);

// AddressSanitizer keeps freed memory aside (quarantine), caches it per thread, and hands it back to
// the system only now and then: each of these makes the resident set grow with no leak at all (by
// about 9 MiB over a hundred small clicks with its defaults, against well under 100 KiB with these
// settings). Tests that watch the program's memory run it with them.
inline constexpr const char* kFlatMemoryAsanOptions =
    "quarantine_size_mb=0:thread_local_quarantine_size_kb=0:max_free_fill_size=0:"
    "allocator_release_to_os_interval_ms=0";

class WindowTest : public ::testing::Test {
protected:
    WindowTest() = default;
    // On a screen of another size than the usual 1280 x 1024.
    WindowTest(int screen_width, int screen_height) : xvfb_(screen_width, screen_height) {}

    void SetUp() override;
    // A program still running after a passing test is closed as a user would, and must end cleanly.
    void TearDown() override;

    std::string background_path() const { return folder_ + "/Облака.bmp"; }
    std::string overlay_path() const { return folder_ + "/img.bmp"; }

    // Starts the program and waits until its window shows the face colour and the button.
    void start(const ProgramOptions& options = {});

    // Runs the program, and looks for its pictures, in `subfolders` below the test's folder, under the
    // file name `name`.
    void move_program_to(const std::string& subfolders, const std::string& name = "keyblend");
    // A real window manager (openbox) on the server from now on.
    void start_window_manager();

    Image client() { return x_.capture(main_, kClientArea); }
    void click_button();

    // The idle window with the composition of two 24-bit pictures painted with its corner at `origin`
    // and the button on top, worked out from the rules alone, with none of the program's code: the
    // overlay is stretched over the background by nearest neighbour at pixel centres; its pure-black
    // pixels let the background through and all others cover it.
    Image expected_painting(const Picture& background, const Picture& overlay, Point origin = kPaintOrigin) const;

    // Polls until the client area shows `expected`; on timeout, says where it differs.
    void expect_client(const Image& expected, const char* what);
    // Polls until the client area shows the idle window everywhere but under `box` (which the server
    // may still be placing): a click that failed painted nothing. On timeout, says where it differs.
    void expect_idle_beside(XWindow box, const char* what);

    // The box that is open now, or 0.
    XWindow wait_for_box() { return x_.wait_for_window_with(kBoxTextProperty); }
    // The box's pixels once its text is drawn.
    Image box_image(XWindow box);

    // The box's rectangle in the main window's client coordinates.
    Rect over_client(XWindow box);

    // Waits until the box shows its text (black pixels), then says whether it shows the red error sign.
    bool has_red_icon(XWindow box);

    void close_box(XWindow box, unsigned long keysym);

    // Closes the main window and expects the program to end with code 0 and nothing from the
    // sanitizers on its standard error (LeakSanitizer reports what a click left behind). Lines holding
    // `provoked` (a warning the test caused on purpose) are left out of that check.
    void expect_clean_exit(const std::string& provoked = {});

    // The program's standard error so far.
    std::string program_log() const;

    Xvfb xvfb_;
    XClient x_{xvfb_.display_name()};
    std::unique_ptr<WindowManager> window_manager_;
    std::string top_;  // the test's own folder, removed at the end
    std::string folder_, elsewhere_;
    std::string executable_;  // the program's copy in folder_
    std::unique_ptr<Program> program_;
    XWindow main_ = 0;
    Image idle_;
};

}  // namespace e2e
