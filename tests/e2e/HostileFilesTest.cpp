// Files that are not what their names promise, met by a click in the real window: each one either
// paints or gives the error box with its exact text, and afterwards the program paints again.

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/WindowFixture.h"
#include "tools/bmpwrite/BmpWriter.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;
using Bytes = std::vector<std::uint8_t>;

enum class Role { Background, Overlay };

Picture good_picture(Role role) {
    return role == Role::Background ? patterned_background(300, 200) : patterned_overlay();
}

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string open_error(const std::string& path, const char* reason) {
    return "Cannot open file \"" + path + "\". " + reason + ".";
}
constexpr const char* kInvalid = "Bitmap image is not valid.";

struct HostileFile {
    const char* name;
    // Puts the file in place of the picture of `role` at `path`.
    std::function<void(const std::string& path, Role role)> make;
    // The error box's text, or nothing when the file loads and the click paints.
    std::function<std::optional<std::string>(const std::string& path)> expected_text;
    bool unreadable = false;  // the program must not run as root, which reads anything
};

const HostileFile kHostileFiles[] = {
    {"Unreadable",
     [](const std::string& path, Role role) {
         bmpwrite::write_file(path, good_picture(role).bmp());
         fs::permissions(path, fs::perms::none);
     },
     [](const std::string& path) { return open_error(path, "Permission denied"); }, true},
    {"Directory", [](const std::string& path, Role) { fs::create_directory(path); },
     [](const std::string& path) { return open_error(path, "Is a directory"); }},
    // Nothing ever writes to it: reading it would wait for ever.
    {"Fifo", [](const std::string& path, Role) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); },
     [](const std::string& path) { return open_error(path, "Is a named pipe, not a regular file"); }},
    // Endless zeros: read to its end, it would never finish.
    {"SymlinkToDevZero", [](const std::string& path, Role) { fs::create_symlink("/dev/zero", path); },
     [](const std::string& path) { return open_error(path, "Is a device, not a regular file"); }},
    {"Empty", [](const std::string& path, Role) { bmpwrite::write_file(path, {}); },
     [](const std::string&) { return kInvalid; }},
    {"PngSignature",
     [](const std::string& path, Role) {
         bmpwrite::write_file(
             path, bytes_of(std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x07\0\0\0\x05\x08\x02\0\0\0", 29)));
     },
     [](const std::string&) { return kInvalid; }},
    {"JpegSignature",
     [](const std::string& path, Role) {
         bmpwrite::write_file(path,
                              bytes_of(std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 20)));
     },
     [](const std::string&) { return kInvalid; }},
    {"Text", [](const std::string& path, Role) { bmpwrite::write_file(path, bytes_of("BMP pictures go here.\n")); },
     [](const std::string&) { return kInvalid; }},
    // Only the bytes that the headers declare are read, so the size of the rest does not matter.
    {"SparseOver4GiB",
     [](const std::string& path, Role role) {
         bmpwrite::write_file(path, good_picture(role).bmp());
         ASSERT_EQ(truncate(path.c_str(), (std::int64_t{4} << 30) + 4096), 0);
     },
     [](const std::string&) { return std::nullopt; }},
    {"DeclaresMoreThanItHolds",
     [](const std::string& path, Role role) {
         Bytes bytes = good_picture(role).bmp();
         bytes.resize(bytes.size() - bytes.size() / 3);
         bmpwrite::write_file(path, bytes);
     },
     [](const std::string&) { return kInvalid; }},
};

struct Param {
    Role role;
    const HostileFile* file;
};

void PrintTo(const Param& p, std::ostream* out) {
    *out << (p.role == Role::Background ? "background " : "overlay ") << p.file->name;
}

std::string param_name(const ::testing::TestParamInfo<Param>& info) {
    return std::string(info.param.role == Role::Background ? "Background" : "Overlay") + info.param.file->name;
}

std::vector<Param> every_role_and_file() {
    std::vector<Param> all;
    for (const Role role : {Role::Background, Role::Overlay}) {
        for (const HostileFile& file : kHostileFiles) all.push_back({role, &file});
    }
    return all;
}

class HostileFileTest : public WindowTest, public ::testing::WithParamInterface<Param> {
protected:
    // Lets the program, running as another user, reach its own folder and read its executable (a
    // process whose executable it may not read is not dumpable, so the sanitizers could neither read
    // their options from /proc/self nor look for leaks), and gives it its own copy of the leak
    // suppressions: the checkout they live in may be closed to others (a clone under /root).
    std::string open_folder_to_others() {
        const auto others = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec;
        fs::permissions(folder_, others);
        fs::permissions(executable_, others);
        const std::string suppressions = folder_ + "/lsan.supp";
        fs::copy_file(project_lsan_suppressions(), suppressions);
        fs::permissions(suppressions, others);
        return suppressions;
    }
};

TEST_P(HostileFileTest, ClickShowsTheErrorOrPaintsAndTheProgramStaysUsable) {
    const auto [role, file] = GetParam();
    const std::string path = role == Role::Background ? background_path() : overlay_path();
    bmpwrite::write_file(background_path(), good_picture(Role::Background).bmp());
    bmpwrite::write_file(overlay_path(), good_picture(Role::Overlay).bmp());
    fs::remove(path);
    ASSERT_NO_FATAL_FAILURE(file->make(path, role));

    ProgramOptions options;
    if (file->unreadable && geteuid() == 0) {
        options.lsan_suppressions = open_folder_to_others();
        options.run_as = 65534;  // nobody
    }
    ASSERT_NO_FATAL_FAILURE(start(options));
    const Image painted = expected_painting(good_picture(Role::Background), good_picture(Role::Overlay));
    OpenWatch watch(folder_);
    click_button();

    const std::optional<std::string> text = file->expected_text(path);
    if (!text) {
        expect_client(painted, "after a click");
    } else {
        const XWindow box = wait_for_box();
        ASSERT_NE(box, 0u) << "no error box";
        EXPECT_EQ(x_.text_property(box, kBoxTextProperty), *text);
        EXPECT_TRUE(has_red_icon(box));
        expect_idle_beside(box, "with the box open");
        if (role == Role::Background) {
            EXPECT_EQ(watch.opened().count("img.bmp"), 0u) << "the overlay was opened";
        }
        close_box(box, XK_Return);
        expect_client(idle_, "after the box closed");

        // Usable again: with a good file in its place the next click paints.
        fs::remove_all(path);
        bmpwrite::write_file(path, good_picture(role).bmp());
        click_button();
        expect_client(painted, "after the file was replaced by a good one");
    }
    expect_clean_exit();
}

INSTANTIATE_TEST_SUITE_P(HostileFiles, HostileFileTest, ::testing::ValuesIn(every_role_and_file()), param_name);

}  // namespace
