/*
 * Runs a copy of the program from a temporary folder, clicks its button and judges the result from
 * screen captures. SetUp makes the folders, start() launches the program and keeps its untouched
 * window in idle_, and the later checks compare against that image or build on it, so they need
 * start() first. Waiting is done by polling a condition until it holds or time runs out. Most
 * checks record a failure and carry on, so a caller that must stop looks at HasFailure(). Two
 * helpers look at the program's file access from outside: OpenWatch through inotify and HeldReads
 * through a lock.
 */
#include "tests/e2e/WindowFixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "tests/support/ReferenceComposition.h"
#include "tools/bmpwrite/BmpWriter.h"

namespace e2e {

namespace fs = std::filesystem;

std::string make_temp_dir(const char* pattern) {
    // mkdtemp writes the unique name over the trailing XXXXXX of the pattern, so it needs this
    // writable copy. The caller removes the folder.
    std::string path = (fs::temp_directory_path() / pattern).string();
    if (mkdtemp(path.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return path;
}

// Only opens after this point are seen. The descriptor does not block, so opened() can read until
// the queue is empty.
OpenWatch::OpenWatch(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(), IN_OPEN) < 0) throw std::runtime_error("inotify");
}

OpenWatch::~OpenWatch() { close(fd_); }

// Adds the events waiting now to those of earlier calls and returns them all, with a name held
// once for each event read.
std::multiset<std::string> OpenWatch::opened() {
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // An event about the watched folder itself carries no name and is skipped.
            if (event->len > 0) seen_.insert(event->name);
            // Events vary in length: the fixed header is followed by len bytes of padded name, so
            // the next one starts after both.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return seen_;
}

HeldReads::HeldReads(const std::string& file, const std::string& folder) : file_(file), gate_(folder + "/read-gate") {
    // An flock lasts as long as any descriptor of the same open file. O_CLOEXEC keeps the started
    // program from inheriting this one, which would hold the lock even after release().
    lock_ = open(gate_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock_ < 0 || flock(lock_, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + gate_);
}

HeldReads::~HeldReads() { release(); }

void HeldReads::add_to(ProgramOptions& options) const {
    options.environment.emplace_back("LD_PRELOAD", KEYBLEND_HOLD_READS_LIBRARY);
    options.environment.emplace_back("KEYBLEND_HOLD_READS_OF", file_);
    options.environment.emplace_back("KEYBLEND_HOLD_READS_GATE", gate_);
    // A preloaded library comes before AddressSanitizer's runtime, which it would otherwise refuse; the
    // library only waits and then calls on to the real read, through the runtime's own.
    if (!options.asan_options.empty()) options.asan_options += ":";
    options.asan_options += "verify_asan_link_order=0";
}

bool HeldReads::wait_until_reached() const {
    return wait_until([&] { return fs::exists(gate_ + ".reached"); });
}

// Closing the descriptor drops the lock. The -1 makes a second call harmless, as when the
// destructor follows an explicit release; otherwise it could close an unrelated file that got the
// same number.
void HeldReads::release() {
    if (lock_ < 0) return;
    close(lock_);
    lock_ = -1;
}

std::vector<std::uint8_t> Picture::bmp() const { return bmpwrite::bmp24(width, height, rgb); }

// Within 256 columns and rows red tells x and green tells y, since 5 and 3 share no factor with
// 256. Blue stays below 200, so 0xD4D0C8, with blue 200, cannot occur. Pixel (10, 20) is 0x323C32.
Picture patterned_background(int width, int height) {
    Picture picture{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture.rgb.push_back(
                static_cast<std::uint32_t>(((x * 5) % 256) << 16 | ((y * 3) % 256) << 8 | ((x + 2 * y) % 200)));
        }
    }
    return picture;
}

Picture patterned_overlay(std::uint32_t colour) {
    Picture picture{7, 5, std::vector<std::uint32_t>(35, 0)};
    for (std::size_t i = 0; i < picture.rgb.size(); ++i) {
        if (i % 3 == 1) picture.rgb[i] = colour;
        // Comes second and wins where both rules match: pixel 7 (7 % 3 = 1, 7 % 5 = 2) ends as
        // 0x000001. Pixels matching neither, such as 0, stay pure black.
        if (i % 5 == 2) picture.rgb[i] = 0x000001;
    }
    return picture;
}

std::string describe_difference(const Image& actual, const Image& expected) {
    if (actual.width != expected.width || actual.height != expected.height) return "sizes differ";
    std::size_t count = 0;
    std::ostringstream out;
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            // count++ is reached only for a differing pixel, so it counts them all while only the
            // first is described.
            if (actual.at(x, y) != expected.at(x, y) && count++ == 0) {
                out << "first difference at " << x << "," << y << ": " << std::hex << actual.at(x, y) << " instead of "
                    << expected.at(x, y) << std::dec;
            }
        }
    }
    out << " (" << count << " pixels differ)";
    return count == 0 ? std::string() : out.str();
}

bool same_outside(const Image& a, const Image& b, Rect hole) {
    if (a.width != b.width || a.height != b.height) return false;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (!hole.contains(x, y) && a.at(x, y) != b.at(x, y)) return false;
        }
    }
    return true;
}

// The property lists left, right, top, bottom. A client area at (100, 120) of 696 x 480 with
// extents 1, 1, 20, 5 gives (99, 100) and 698 x 505.
Rect outer_frame(XClient& x, XWindow window) {
    std::vector<unsigned long> frame;
    wait_until([&] { return (frame = x.cardinal_property(window, "_NET_FRAME_EXTENTS")).size() == 4; });
    const Rect client = x.geometry(window);
    if (frame.size() != 4) return client;
    const int left = static_cast<int>(frame[0]), right = static_cast<int>(frame[1]);
    const int top = static_cast<int>(frame[2]), bottom = static_cast<int>(frame[3]);
    return Rect{client.x - left, client.y - top, client.w + left + right, client.h + top + bottom};
}

bool is_error_red(std::uint32_t p) { return (p >> 16) > 150 && ((p >> 8) & 0xFF) < 60 && (p & 0xFF) < 60; }

long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // strtol skips the blanks after the label and stops at the unit. A process that has ended
        // but is not yet reaped has no such line, which gives -1.
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// ---- WindowTest

void WindowTest::SetUp() {
    // move_program_to changes folder_ but not top_, so TearDown still removes the whole tree.
    folder_ = top_ = make_temp_dir("keyblend-e2e-XXXXXX");
    elsewhere_ = make_temp_dir("keyblend-cwd-XXXXXX");
    // A real copy, so that the program's own path leads to this folder.
    executable_ = folder_ + "/keyblend";
    fs::copy_file(KEYBLEND_EXECUTABLE, executable_);
    fs::permissions(executable_, fs::perms::owner_all);
}

// The clean exit check can itself fail, so HasFailure() is asked again before deciding to print
// the log. The log lies under top_ and must be read before the folders go.
void WindowTest::TearDown() {
    if (program_ != nullptr && program_->running() && !HasFailure()) expect_clean_exit();
    program_.reset();
    if (HasFailure() || std::getenv("KEYBLEND_E2E_LOG") != nullptr) {
        std::cerr << "program's standard error:\n" << program_log() << "\n";
    }
    window_manager_.reset();
    fs::remove_all(top_);
    fs::remove_all(elsewhere_);
}

// Call it before start() and before writing pictures: the picture paths, the executable and the
// log all follow folder_, and files already written stay behind.
void WindowTest::move_program_to(const std::string& subfolders, const std::string& name) {
    const std::string to = folder_ + "/" + subfolders;
    fs::create_directories(to);
    fs::rename(executable_, to + "/" + name);
    executable_ = to + "/" + name;
    folder_ = to;
}

void WindowTest::start_window_manager() {
    window_manager_ = std::make_unique<WindowManager>("openbox", xvfb_.display_name(), x_);
}

void WindowTest::start(const ProgramOptions& options) {
    program_ =
        std::make_unique<Program>(executable_, elsewhere_, xvfb_.display_name(), folder_ + "/stderr.txt", options);
    main_ = x_.wait_for_window(kCaption);
    ASSERT_NE(main_, 0u) << "the main window did not appear";
    Image previous;
    ASSERT_TRUE(wait_until([&] {
        // Each poll keeps the capture before it, so that shows_ready_window can compare two in a
        // row. The last capture stays in idle_ as the reference for later checks.
        previous = std::exchange(idle_, client());
        return xdriver::shows_ready_window(idle_, previous);
    })) << "the window never showed its button with its caption";
}

void WindowTest::click_button() {
    const Rect where = x_.geometry(main_);
    const Point button = xdriver::button_centre();
    x_.click(where.x + button.x, where.y + button.y);
}

Image WindowTest::expected_painting(const Picture& background, const Picture& overlay, Point origin) const {
    // Stored with 24 bits, an overlay pixel's word is zero exactly where it is pure black.
    const std::vector<std::uint32_t> composed = support::reference_composition(
        background.width, background.height, background.rgb, overlay.width, overlay.height, overlay.rgb);
    return xdriver::with_painting(idle_, background.width, background.height, composed, origin);
}

// A painting already on the window passes at once, so this proves a click worked only if the
// window showed something else before.
void WindowTest::expect_client(const Image& expected, const char* what) {
    Image last;
    const bool shown = wait_until([&] {
        last = client();
        return last.rgb == expected.rgb;
    });
    EXPECT_TRUE(shown) << what << ": " << describe_difference(last, expected);
}

void WindowTest::expect_idle_beside(XWindow box, const char* what) {
    Image last;
    Rect hole;
    const bool idle = wait_until([&] {
        // Measured anew on each poll, before the capture, because the box may still be moving.
        hole = over_client(box);
        last = client();
        return same_outside(last, idle_, hole);
    });
    EXPECT_TRUE(idle) << what << ": something was painted beside the box at " << testing::PrintToString(hole) << ": "
                      << describe_difference(last, idle_);
}

Rect WindowTest::over_client(XWindow box) {
    const Rect b = x_.geometry(box), m = x_.geometry(main_);
    // Both positions are on the screen. A box at (300, 250) over a window at (200, 300) gives
    // (100, -50), so coordinates may be negative.
    return {b.x - m.x, b.y - m.y, b.w, b.h};
}

Image WindowTest::box_image(XWindow box) {
    Image pixels;
    const bool drawn = wait_until([&] {
        const Rect where = x_.geometry(box);
        pixels = x_.capture(box, {0, 0, where.w, where.h});
        return std::find(pixels.rgb.begin(), pixels.rgb.end(), 0u) != pixels.rgb.end();
    });
    EXPECT_TRUE(drawn) << "the box never showed its text";
    return pixels;
}

bool WindowTest::has_red_icon(XWindow box) {
    const Image pixels = box_image(box);
    return std::any_of(pixels.rgb.begin(), pixels.rgb.end(), is_error_red);
}

void WindowTest::close_box(XWindow box, unsigned long keysym) {
    x_.key(box, keysym);
    // Waits until the box is gone, so that the next click does not come while it is still open.
    EXPECT_TRUE(wait_until([&] { return !x_.viewable(box); })) << "the box did not close";
}

void WindowTest::expect_clean_exit(const std::string& provoked) {
    ASSERT_NE(program_, nullptr);
    x_.request_close(main_);
    // Waiting first matters because LeakSanitizer reports as the program ends. A wait that yields
    // no exit code also differs from 0 and fails.
    EXPECT_EQ(program_->wait_exit(), 0) << "the program did not end cleanly";
    std::istringstream lines(program_log());
    std::string log;
    for (std::string line; std::getline(lines, line);) {
        // The empty case is tested first because an empty string is found in every line, which
        // would drop the whole log.
        if (provoked.empty() || line.find(provoked) == std::string::npos) log += line + "\n";
    }
    for (const char* report : {"Sanitizer", "runtime error"}) {
        EXPECT_EQ(log.find(report), std::string::npos) << "the program's standard error holds \"" << report << "\"";
    }
}

// Gives an empty text when the file cannot be opened, as when the program was never started.
std::string WindowTest::program_log() const {
    std::ifstream log(folder_ + "/stderr.txt");
    std::ostringstream text;
    text << log.rdbuf();
    return text.str();
}

}  // namespace e2e
