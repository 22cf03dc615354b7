// The program in a real window on a private X server: what it shows, what a click paints, what its
// boxes say, and how it ends. Each case runs its own copy of the program from its own folder.

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "compositing/BlendParameters.h"
#include "compositing/Keying.h"
#include "platform/graphics/AlphaBlend.h"
#include "platform/graphics/Graphics.h"
#include "tests/e2e/XSession.h"
#include "tests/support/BmpWriter.h"

namespace e2e {
void PrintTo(const Rect& r, std::ostream* out) { *out << r.x << "," << r.y << " " << r.w << "x" << r.h; }
}  // namespace e2e

namespace {

namespace fs = std::filesystem;
using e2e::Image;
using e2e::Rect;
using namespace std::chrono_literals;

constexpr std::uint32_t face = 0xD4D0C8;  // 212, 208, 200
constexpr Rect client_area{0, 0, 696, 480};
constexpr Rect button{212, 178, 75, 25};
constexpr const char* box_property = "_KEYBLEND_TEXT";

std::string make_temp_dir(const char* pattern) {
    std::string path = (fs::temp_directory_path() / pattern).string();
    if (mkdtemp(path.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return path;
}

// Which files of a folder were opened, as the kernel reports it.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(), IN_OPEN) < 0) throw std::runtime_error("inotify");
    }
    ~OpenWatch() { close(fd_); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    std::multiset<std::string> opened() {
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0) seen_.insert(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return seen_;
    }

private:
    int fd_;
    std::multiset<std::string> seen_;
};

// A background with a different colour in every pixel near the corner, none of them the face colour.
std::vector<std::uint8_t> patterned_background(int width, int height) {
    std::vector<std::uint32_t> rgb;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            rgb.push_back(static_cast<std::uint32_t>(((x * 5) % 256) << 16 | ((y * 3) % 256) << 8 | ((x + 2 * y) % 200)));
        }
    }
    return testbmp::bmp24(width, height, rgb);
}

// 7 x 5 with pure black (keyed out), near-black blue 1 (kept) and colours, so that the scaling and
// the keying both show.
std::vector<std::uint8_t> patterned_overlay(std::uint32_t colour = 0xFF8000) {
    std::vector<std::uint32_t> rgb(35, 0);
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        if (i % 3 == 1) rgb[i] = colour;
        if (i % 5 == 2) rgb[i] = 0x000001;
    }
    return testbmp::bmp24(7, 5, rgb);
}

std::string describe_difference(const Image& actual, const Image& expected) {
    if (actual.width != expected.width || actual.height != expected.height) return "sizes differ";
    std::size_t count = 0;
    std::ostringstream out;
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            if (actual.at(x, y) != expected.at(x, y) && count++ == 0) {
                out << "first difference at " << x << "," << y << ": " << std::hex << actual.at(x, y) << " instead of "
                    << expected.at(x, y) << std::dec;
            }
        }
    }
    out << " (" << count << " pixels differ)";
    return count == 0 ? std::string() : out.str();
}

// Whether two client images agree everywhere outside `hole` (a box lying over the window).
bool same_outside(const Image& a, const Image& b, Rect hole) {
    if (a.width != b.width || a.height != b.height) return false;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (!hole.contains(x, y) && a.at(x, y) != b.at(x, y)) return false;
        }
    }
    return true;
}

// The smallest rectangle holding every pixel that is not the face colour.
Rect drawn_bounds(const Image& image) {
    int left = image.width, top = image.height, right = -1, bottom = -1;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.at(x, y) == face) continue;
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? Rect{} : Rect{left, top, right - left + 1, bottom - top + 1};
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = make_temp_dir("keyblend-e2e-XXXXXX");
        elsewhere_ = make_temp_dir("keyblend-cwd-XXXXXX");
        // A real copy, so that the program's own path leads to this folder.
        fs::copy_file(KEYBLEND_EXECUTABLE, folder_ + "/keyblend");
        fs::permissions(folder_ + "/keyblend", fs::perms::owner_all);
    }

    void TearDown() override {
        program_.reset();
        if (HasFailure() || std::getenv("KEYBLEND_E2E_LOG") != nullptr) {
            std::ifstream log(folder_ + "/stderr.txt");
            std::cerr << "program's standard error:\n" << log.rdbuf() << "\n";
        }
        fs::remove_all(folder_);
        fs::remove_all(elsewhere_);
    }

    std::string background_path() const { return folder_ + "/Облака.bmp"; }
    std::string overlay_path() const { return folder_ + "/img.bmp"; }

    void start() {
        program_ = std::make_unique<e2e::Program>(folder_ + "/keyblend", elsewhere_, xvfb_.display_name(),
                                                  folder_ + "/stderr.txt");
        main_ = x_.wait_for_window("Form1");
        ASSERT_NE(main_, 0u) << "the main window did not appear";
        // Ready once the face colour and the button are drawn.
        ASSERT_TRUE(e2e::wait_until([&] {
            const Image now = client();
            return !now.rgb.empty() && now.at(5, 5) == face && drawn_bounds(now).w > 0;
        }));
        idle_ = client();
    }

    Image client() { return x_.capture(main_, client_area); }

    void click_button() {
        const Rect where = x_.geometry(main_);
        x_.click(where.x + button.x + button.w / 2, where.y + button.y + button.h / 2);
    }

    // The idle window with the composition of the files now in the folder painted at 0,0, computed
    // through the same bitmap, keying and blend as the program, and the button on top.
    Image expected_painting() {
        TBitmap background, overlay;
        background.LoadFromFile(background_path());
        overlay.LoadFromFile(overlay_path());
        background.SetPixelFormat(pf32bit);
        overlay.SetPixelFormat(pf32bit);
        key_overlay(overlay);
        EXPECT_NE(AlphaBlend(background.Canvas()->Handle(), 0, 0, background.Width(), background.Height(),
                             overlay.Canvas()->Handle(), 0, 0, overlay.Width(), overlay.Height(), overlay_blend),
                  0);
        Image expected = idle_;
        const int w = std::min(background.Width(), client_area.w), h = std::min(background.Height(), client_area.h);
        for (int y = 0; y < h; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(background.ScanLine(y));
            for (int x = 0; x < w; ++x) {
                if (button.contains(x, y)) continue;
                const std::uint8_t* p = row + 4 * x;
                expected.rgb[static_cast<std::size_t>(y * expected.width + x)] =
                    static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0];
            }
        }
        return expected;
    }

    // Polls until the client area shows `expected`; on timeout, says where it differs.
    void expect_client(const Image& expected, const char* what) {
        Image last;
        const bool shown = e2e::wait_until([&] {
            last = client();
            return last.rgb == expected.rgb;
        });
        EXPECT_TRUE(shown) << what << ": " << describe_difference(last, expected);
    }

    // The box that is open now, or 0.
    e2e::XWindow wait_for_box() { return x_.wait_for_window_with(box_property); }

    // The box's rectangle in the main window's client coordinates.
    Rect over_client(e2e::XWindow box) {
        const Rect b = x_.geometry(box), m = x_.geometry(main_);
        return {b.x - m.x, b.y - m.y, b.w, b.h};
    }

    // Waits until the box shows its text (black pixels), then says whether it shows the red error sign.
    bool has_red_icon(e2e::XWindow box) {
        Image pixels;
        const bool drawn = e2e::wait_until([&] {
            const Rect where = x_.geometry(box);
            pixels = x_.capture(box, {0, 0, where.w, where.h});
            return std::find(pixels.rgb.begin(), pixels.rgb.end(), 0u) != pixels.rgb.end();
        });
        EXPECT_TRUE(drawn) << "the box never showed its text";
        return std::any_of(pixels.rgb.begin(), pixels.rgb.end(),
                           [](std::uint32_t p) { return (p >> 16) > 150 && ((p >> 8) & 0xFF) < 60 && (p & 0xFF) < 60; });
    }

    void close_box(e2e::XWindow box, unsigned long keysym) {
        x_.key(box, keysym);
        EXPECT_TRUE(e2e::wait_until([&] { return !x_.viewable(box); })) << "the box did not close";
    }

    e2e::Xvfb xvfb_;
    e2e::XClient x_{xvfb_.display_name()};
    std::string folder_, elsewhere_;
    std::unique_ptr<e2e::Program> program_;
    e2e::XWindow main_ = 0;
    Image idle_;
};

TEST_F(WindowTest, OpensAt133x164WithItsCaptionIconAndButtonWhenNoWindowManagerRuns) {
    ASSERT_NO_FATAL_FAILURE(start());
    const Rect where = x_.geometry(main_);
    EXPECT_EQ(where.x, 133);
    EXPECT_EQ(where.y, 164);
    EXPECT_EQ(where.w, 696);
    EXPECT_EQ(where.h, 480);
    EXPECT_EQ(x_.name(main_), "Form1");
    const auto icon = x_.cardinal_property(main_, "_NET_WM_ICON");
    ASSERT_GE(icon.size(), 2u);
    EXPECT_EQ(icon[0], 32u);
    EXPECT_EQ(icon[1], 32u);

    EXPECT_EQ(drawn_bounds(idle_), button) << "only the face colour and the button";
}

// On a denser display the window and the button grow in proportion; the position stays.
TEST_F(WindowTest, ScalesSizesToTheDesktopsPixelDensity) {
    x_.set_desktop_resources("Xft.dpi:\t144\n");
    ASSERT_NO_FATAL_FAILURE(start());
    const Rect where = x_.geometry(main_);
    EXPECT_EQ(where.x, 133);
    EXPECT_EQ(where.y, 164);
    EXPECT_EQ(where.w, 1044);
    EXPECT_EQ(where.h, 720);
    EXPECT_EQ(drawn_bounds(x_.capture(main_, {0, 0, where.w, where.h})), (Rect{318, 267, 113, 38}));
}

TEST_F(WindowTest, ClickPaintsTheKeyedScaledOverlayOverTheBackgroundBelowTheButton) {
    testbmp::write_file(background_path(), patterned_background(300, 200));
    testbmp::write_file(overlay_path(), patterned_overlay());
    ASSERT_NO_FATAL_FAILURE(start());
    click_button();
    expect_client(expected_painting(), "after a click");
}

TEST_F(WindowTest, BackgroundLargerThanTheWindowShowsItsTopLeftPart) {
    testbmp::write_file(background_path(), patterned_background(900, 700));
    testbmp::write_file(overlay_path(), patterned_overlay());
    ASSERT_NO_FATAL_FAILURE(start());
    click_button();
    expect_client(expected_painting(), "after a click");
    const Rect where = x_.geometry(main_);
    EXPECT_EQ(where.w, 696);
    EXPECT_EQ(where.h, 480);
}

// A background copied from an old system carries its name in code page 1251; the program still finds it.
TEST_F(WindowTest, BackgroundNamedInCodePage1251IsFound) {
    const std::string cp1251_name = "\xCE\xE1\xEB\xE0\xEA\xE0.bmp";
    testbmp::write_file(folder_ + "/" + cp1251_name, patterned_background(300, 200));
    testbmp::write_file(overlay_path(), patterned_overlay());
    ASSERT_NO_FATAL_FAILURE(start());
    fs::copy_file(folder_ + "/" + cp1251_name, background_path());  // only to compute the expected picture
    const Image expected = expected_painting();
    fs::remove(background_path());
    click_button();
    expect_client(expected, "after a click");
}

// Each click reads both files again: the same files paint the same picture, a changed file shows.
TEST_F(WindowTest, EveryClickPaintsFromTheFilesAsTheyAreNow) {
    testbmp::write_file(background_path(), patterned_background(300, 200));
    testbmp::write_file(overlay_path(), patterned_overlay());
    ASSERT_NO_FATAL_FAILURE(start());
    const Image first = expected_painting();
    click_button();
    expect_client(first, "after the first click");

    // Erase, so that only the second click can bring the picture back.
    x_.unmap(main_);
    x_.map(main_);
    expect_client(idle_, "after unmap and map");
    click_button();
    expect_client(first, "after the second click");

    testbmp::write_file(overlay_path(), patterned_overlay(0x20C040));
    const Image changed = expected_painting();
    ASSERT_NE(changed.rgb, first.rgb);
    click_button();
    expect_client(changed, "after the overlay changed");
}

struct Repaint {
    const char* name;
    void (*provoke)(e2e::XClient& x, e2e::XWindow window);
};

void PrintTo(const Repaint& repaint, std::ostream* out) { *out << repaint.name; }

std::string repaint_name(const ::testing::TestParamInfo<Repaint>& param) {
    return param.index == 0 ? "UnmapAndMap" : "Resize";
}

class RepaintTest : public WindowTest, public ::testing::WithParamInterface<Repaint> {};

TEST_P(RepaintTest, ErasesThePictureAndKeepsTheButton) {
    testbmp::write_file(background_path(), patterned_background(300, 200));
    testbmp::write_file(overlay_path(), patterned_overlay());
    ASSERT_NO_FATAL_FAILURE(start());
    click_button();
    expect_client(expected_painting(), "after a click");
    GetParam().provoke(x_, main_);
    expect_client(idle_, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Window, RepaintTest,
    ::testing::Values(Repaint{"unmap and map",
                              [](e2e::XClient& x, e2e::XWindow w) {
                                  x.unmap(w);
                                  x.map(w);
                              }},
                      Repaint{"resize", [](e2e::XClient& x, e2e::XWindow w) { x.resize(w, 800, 600); }}),
    repaint_name);

TEST_F(WindowTest, MissingBackgroundShowsTheOpenErrorWithoutOpeningTheOverlayAndTheNextClickPaints) {
    testbmp::write_file(overlay_path(), patterned_overlay());
    ASSERT_NO_FATAL_FAILURE(start());
    OpenWatch watch(folder_);
    click_button();
    const e2e::XWindow box = wait_for_box();
    ASSERT_NE(box, 0u) << "no error box";
    EXPECT_EQ(x_.text_property(box, box_property),
              "Cannot open file \"" + background_path() + "\". No such file or directory.");
    EXPECT_EQ(x_.name(box), "keyblend");
    EXPECT_TRUE(has_red_icon(box));
    EXPECT_EQ(watch.opened().count("img.bmp"), 0u);

    // Centred on the 1280 x 1024 screen.
    const Rect where = x_.geometry(box);
    EXPECT_NEAR(where.x + where.w / 2, 640, 1);
    EXPECT_NEAR(where.y + where.h / 2, 512, 1);

    // The main window takes no click while the box is open.
    click_button();
    EXPECT_TRUE(same_outside(client(), idle_, over_client(box)));
    close_box(box, XK_Return);
    EXPECT_EQ(x_.wait_for_window_with(box_property, 300ms), 0u) << "a second box opened";
    expect_client(idle_, "after the box closed");

    // Usable again: with both files in place a click paints, and the overlay is read this time.
    testbmp::write_file(background_path(), patterned_background(300, 200));
    const Image expected = expected_painting();
    const auto opened_before = watch.opened().count("img.bmp");
    click_button();
    expect_client(expected, "after the files were put in place");
    EXPECT_EQ(watch.opened().count("img.bmp"), opened_before + 1);
}

TEST_F(WindowTest, MissingOverlayShowsTheOpenErrorNamingItAndPaintsNothing) {
    testbmp::write_file(background_path(), patterned_background(300, 200));
    ASSERT_NO_FATAL_FAILURE(start());
    click_button();
    const e2e::XWindow box = wait_for_box();
    ASSERT_NE(box, 0u) << "no error box";
    EXPECT_EQ(x_.text_property(box, box_property),
              "Cannot open file \"" + overlay_path() + "\". No such file or directory.");
    EXPECT_TRUE(same_outside(client(), idle_, over_client(box)));
    close_box(box, XK_Escape);
    expect_client(idle_, "after the box closed");
}

TEST_F(WindowTest, InvalidBitmapShowsTheBitmapError) {
    testbmp::write_file(background_path(), {'X', 'Y', 'n', 'o', 't', ' ', 'a', ' ', 'b', 'm', 'p'});
    testbmp::write_file(overlay_path(), patterned_overlay());
    ASSERT_NO_FATAL_FAILURE(start());
    click_button();
    const e2e::XWindow box = wait_for_box();
    ASSERT_NE(box, 0u) << "no error box";
    EXPECT_EQ(x_.text_property(box, box_property), "Bitmap image is not valid.");
    EXPECT_TRUE(has_red_icon(box));
    close_box(box, XK_space);
    expect_client(idle_, "after the box closed");
}

// A picture 0 pixels wide loads, but the blend refuses its empty rectangle: the code 87 alone, in a
// message box without an icon.
TEST_F(WindowTest, BlendFailureShowsTheErrorCodeInAMessageBox) {
    testbmp::write_file(background_path(), patterned_background(300, 200));
    testbmp::write_file(overlay_path(), testbmp::bmp24(0, 4, {}));
    ASSERT_NO_FATAL_FAILURE(start());
    click_button();
    const e2e::XWindow box = wait_for_box();
    ASSERT_NE(box, 0u) << "no message box";
    EXPECT_EQ(x_.text_property(box, box_property), "87");
    EXPECT_EQ(x_.name(box), "keyblend");
    EXPECT_FALSE(has_red_icon(box));
    EXPECT_TRUE(same_outside(client(), idle_, over_client(box)));

    // OK closes it.
    const Rect where = x_.geometry(box);
    x_.click(where.x + where.w / 2, where.y + where.h - 12 - 11);
    EXPECT_TRUE(e2e::wait_until([&] { return !x_.viewable(box); })) << "OK did not close the box";
    expect_client(idle_, "after the box closed");
}

TEST_F(WindowTest, EscapeKeepsTheWindowAndClosingItEndsTheProgramWithCode0) {
    ASSERT_NO_FATAL_FAILURE(start());
    x_.key(main_, XK_Escape);
    // Still there and still answering: a click after the Escape opens the error box.
    click_button();
    const e2e::XWindow box = wait_for_box();
    ASSERT_NE(box, 0u) << "the window no longer answers after Escape";
    EXPECT_TRUE(x_.viewable(main_));
    close_box(box, XK_Escape);
    EXPECT_TRUE(program_->running());

    x_.request_close(main_);
    EXPECT_EQ(program_->wait_exit(), 0);
}

}  // namespace
