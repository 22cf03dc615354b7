// cmake --install into a fresh prefix (with a space in it, as a home folder may have): the layout a
// desktop expects, a menu entry that validates, and the installed command, started from elsewhere,
// painting the demo composition. A second install keeps the user's own pictures and says so.
#include <gtest/gtest.h>

#include <png.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "keyblend/Version.h"
#include "platform/graphics/bmp/BmpDecoder.h"
#include "tests/install/InstalledProgram.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using install::quoted;
using install::read_file;
using install::release_dir;

install::CommandResult install_into(const std::string& prefix) {
    return install::run("cmake --install " + quoted(release_dir()) + " --prefix " + quoted(prefix));
}

// The pixels of a PNG file as 0x00RRGGBB, or nothing when libpng cannot read it.
std::vector<std::uint32_t> png_pixels(const std::string& path, int& width, int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) == 0) return {};
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    std::vector<std::uint32_t> rgb;
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
        rgb.push_back(std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2]);
    }
    return rgb;
}

std::vector<std::uint32_t> icon_pixels() {
    const std::string bytes = read_file(KEYBLEND_ICON_BMP);
    bmp::MemorySource source({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    const bmp::DecodeResult icon = bmp::decode(source);
    if (!icon.ok()) return {};
    const std::uint32_t* pixels = icon.image.pixels.get();
    std::vector<std::uint32_t> rgb(pixels, pixels + icon.image.width * icon.image.height);
    for (std::uint32_t& p : rgb) p &= 0xFFFFFFu;
    return rgb;
}

class Install : public ::testing::Test {
protected:
    void SetUp() override {
        KEYBLEND_NEEDS_BUILD(release_dir() + "/app/keyblend",
                             "cmake --preset release && cmake --build --preset release --target all");
    }
};

TEST_F(Install, LaysOutTheDesktopFilesAndTheInstalledCommandPaintsFromAnotherFolder) {
    const support::TempDir prefix("keyblend install");
    const install::CommandResult installed = install_into(prefix.path());
    ASSERT_EQ(installed.status, 0) << installed.output;
    const fs::path root = prefix.path();

    ASSERT_TRUE(fs::is_symlink(root / "bin/keyblend"));
    EXPECT_EQ(fs::read_symlink(root / "bin/keyblend"), "../lib/keyblend/keyblend");
    const fs::path program = root / "lib/keyblend/keyblend";
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(program)));
    EXPECT_NE(fs::status(program).permissions() & fs::perms::others_exec, fs::perms::none);
    for (const char* picture : {"Облака.bmp", "img.bmp"}) {
        EXPECT_EQ(read_file((root / "lib/keyblend" / picture).string()), read_file(install::demo_dir() + "/" + picture))
            << picture;
    }
    EXPECT_EQ(read_file((root / "share/doc/keyblend/README.md").string()), read_file(KEYBLEND_SOURCE_DIR "/README.md"));
    EXPECT_TRUE(fs::is_regular_file(root / "share/man/man1/keyblend.1.gz"));
    EXPECT_TRUE(fs::is_regular_file(root / "share/man/man1/keyblend-compose.1.gz"));
    EXPECT_EQ(install::composes_demo_composition((root / "bin/keyblend-compose").string()), "");

    // The icon at 32 pixels is MAINICON's picture itself; the others are its scalings.
    const std::vector<std::uint32_t> icon = icon_pixels();
    for (const int size : {16, 32, 48}) {
        const std::string side = std::to_string(size);
        int width = 0, height = 0;
        const fs::path png = root / "share/icons/hicolor" / (side + "x" + side) / "apps/keyblend.png";
        const auto pixels = png_pixels(png.string(), width, height);
        EXPECT_EQ(width, size);
        EXPECT_EQ(height, size);
        if (size == 32) {
            EXPECT_EQ(pixels, icon);
        }
    }

    // The menu entry starts the installed command by its full path, quoted for the space.
    const std::string desktop = (root / "share/applications/keyblend.desktop").string();
    const install::CommandResult valid = install::run("desktop-file-validate " + quoted(desktop));
    EXPECT_EQ(valid.status, 0) << valid.output;
    EXPECT_EQ(valid.output, "");
    EXPECT_NE(read_file(desktop).find("\nExec=\"" + (root / "bin/keyblend").string() + "\"\n"), std::string::npos)
        << read_file(desktop);

    EXPECT_EQ(install::paints_demo_composition((root / "bin/keyblend").string()), "");
}

// The window program's AppStream description passes every check but one: AppStream wants the description
// itself under a free licence, and no licence is granted yet. That is the one issue it may report.
TEST_F(Install, TheAppStreamDescriptionValidates) {
    const support::TempDir prefix("keyblend metainfo");
    ASSERT_EQ(install_into(prefix.path()).status, 0);
    const std::string metainfo = prefix.path() + "/share/metainfo/org.example.keyblend.metainfo.xml";
    const install::CommandResult checked =
        install::run("appstreamcli validate --no-net --pedantic " + quoted(metainfo) + " 2>&1");
    std::vector<std::string> issues;
    std::istringstream lines(checked.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > 2 && line[1] == ':') issues.push_back(line);
    }
    EXPECT_EQ(issues,
              std::vector<std::string>{"E: org.example.keyblend:5: metadata-license-invalid LicenseRef-proprietary"})
        << checked.output;
    EXPECT_NE(read_file(metainfo).find("<release version=\"" KEYBLEND_VERSION "\""), std::string::npos);
}

// bash completes keyblend-compose's options, their values and file names, as the installed command's
// help lists them.
TEST_F(Install, BashCompletesTheCommandsOptions) {
    const support::TempDir prefix("keyblend completion");
    ASSERT_EQ(install_into(prefix.path()).status, 0);
    const std::string script = prefix.path() + "/share/bash-completion/completions/keyblend-compose";
    const std::string command = prefix.path() + "/bin/keyblend-compose";
    const auto completed = [&](const std::string& words) {
        const install::CommandResult r = install::run(
            "bash -c " + quoted("source " + quoted(script) + " && cd " + quoted(prefix.path()) + " && COMP_WORDS=(" +
                                quoted(command) + " " + words + ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && " +
                                "_keyblend_compose && echo \"${COMPREPLY[*]}\""));
        return r.output;
    };
    EXPECT_EQ(completed("--form"), "--format\n");
    EXPECT_EQ(completed("--format ''"), "png bmp jpeg\n");
    EXPECT_EQ(completed("--format = b"), "bmp\n");
    EXPECT_EQ(completed("--stop"), "--stop-on-error\n");
    EXPECT_EQ(completed("--quality ''"), "\n");
    EXPECT_EQ(completed("--output-dir sh"), "share\n");
    EXPECT_EQ(completed("-- --f"), "\n");
}

// The manual page, as man shows it, names the folders of the prefix it was installed under, spelt
// as they are (a space and hyphens in them), and no other.
TEST_F(Install, TheManualPageNamesTheFoldersOfItsPrefix) {
    const support::TempDir prefix("keyblend man-page");
    ASSERT_EQ(install_into(prefix.path()).status, 0);
    const std::string page = prefix.path() + "/share/man/man1/keyblend.1.gz";
    const install::CommandResult shown = install::run("MANWIDTH=1000 man --warnings -l " + quoted(page));
    ASSERT_EQ(shown.status, 0) << shown.output;
    EXPECT_EQ(shown.output.find("warning"), std::string::npos) << shown.output;
    for (const std::string& folder :
         {prefix.path() + "/lib/keyblend/keyblend", prefix.path() + "/lib/keyblend/img.bmp",
          prefix.path() + "/bin/keyblend", prefix.path() + "/share/doc/keyblend/README.md"}) {
        EXPECT_NE(shown.output.find(folder), std::string::npos) << folder << " is not in:\n" << shown.output;
    }
    for (const char* elsewhere : {"/usr/lib/", "/usr/bin/", "/usr/share/", "PREFIX"}) {
        EXPECT_EQ(shown.output.find(elsewhere), std::string::npos) << elsewhere << " is in:\n" << shown.output;
    }
    EXPECT_NE(shown.output.find("keyblend " KEYBLEND_VERSION), std::string::npos) << shown.output;
}

TEST_F(Install, KeepsTheUsersOwnPicturesAndSaysSo) {
    const support::TempDir prefix("keyblend-reinstall");
    ASSERT_EQ(install_into(prefix.path()).status, 0);
    const std::string own = prefix.path() + "/lib/keyblend/img.bmp";
    const std::string own_bytes = "BM not really a picture, but mine";
    { std::ofstream(own, std::ios::binary | std::ios::trunc) << own_bytes; }
    const install::CommandResult again = install_into(prefix.path());
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_NE(again.output.find("Keeping your own picture: " + own), std::string::npos) << again.output;
    EXPECT_EQ(read_file(own), own_bytes);
    // The demo background, still the demo one, stays as it is, without a word about it.
    EXPECT_EQ(again.output.find("Keeping your own picture: " + prefix.path() + "/lib/keyblend/Облака.bmp"),
              std::string::npos);
}

}  // namespace
