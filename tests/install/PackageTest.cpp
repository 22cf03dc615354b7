// The Debian package that `cmake --build --preset release --target package` writes: its control
// fields, files owned by root that others cannot write, its program painting the demo composition
// once extracted, and lintian finding no error.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "keyblend/Version.h"
#include "tests/install/InstalledProgram.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using install::quoted;
using install::run;

class Package : public ::testing::Test {
protected:
    void SetUp() override {
        KEYBLEND_NEEDS_BUILD(deb_, "cmake --preset release && cmake --build --preset release --target package");
    }
    const std::string deb_ = install::release_dir() + "/keyblend_" KEYBLEND_VERSION "_amd64.deb";
};

// "Field: value" lines, continuation lines kept with their field.
std::map<std::string, std::string> control_fields(const std::string& text) {
    std::map<std::string, std::string> fields;
    std::istringstream lines(text);
    std::string line, last;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] == ' ') {
            fields[last] += "\n" + line;
        } else if (const auto colon = line.find(": "); colon != std::string::npos) {
            last = line.substr(0, colon);
            fields[last] = line.substr(colon + 2);
        }
    }
    return fields;
}

TEST_F(Package, ControlFieldsReadBack) {
    const install::CommandResult control = run("dpkg-deb --field " + quoted(deb_));
    ASSERT_EQ(control.status, 0) << control.output;
    auto fields = control_fields(control.output);
    EXPECT_EQ(fields["Package"], "keyblend");
    EXPECT_EQ(fields["Version"], KEYBLEND_VERSION);
    EXPECT_EQ(fields["Architecture"], "amd64");
    EXPECT_EQ(fields["Section"], "graphics");
    EXPECT_EQ(fields["Priority"], "optional");
    EXPECT_NE(fields["Maintainer"].find('@'), std::string::npos) << fields["Maintainer"];
    // The libraries the program links, as dpkg-shlibdeps finds them, and the font it asks for by name.
    std::set<std::string> depends;
    std::istringstream list(fields["Depends"]);
    for (std::string entry; std::getline(list >> std::ws, entry, ',');) {
        depends.insert(entry.substr(0, entry.find(' ')));
    }
    for (const char* package :
         {"libc6", "libstdc++6", "libfltk1.3", "libpixman-1-0", "libx11-6", "libfontconfig1", "fonts-liberation2"}) {
        EXPECT_TRUE(depends.contains(package)) << package << " in " << fields["Depends"];
    }
    EXPECT_EQ(fields["Description"].substr(0, fields["Description"].find('\n')),
              "lay a picture with a black background over another one");
    EXPECT_NE(fields["Description"].find("\n keyblend opens one window"), std::string::npos) << fields["Description"];
}

TEST_F(Package, FilesBelongToRootAndOnlyRootMayWriteThem) {
    const install::CommandResult listing = run("dpkg-deb --contents " + quoted(deb_));
    ASSERT_EQ(listing.status, 0) << listing.output;
    std::istringstream lines(listing.output);
    std::string mode, owner, line;
    std::size_t files = 0;
    while (std::getline(lines, line)) {
        std::istringstream(line) >> mode >> owner;
        EXPECT_EQ(owner, "root/root") << line;
        if (mode[0] != 'l') {
            EXPECT_EQ(mode[5], '-') << line;
            EXPECT_EQ(mode[8], '-') << line;
        }
        ++files;
    }
    for (const char* path :
         {"./usr/lib/keyblend/keyblend", "./usr/lib/keyblend/Облака.bmp", "./usr/lib/keyblend/img.bmp",
          "./usr/bin/keyblend -> ../lib/keyblend/keyblend", "./usr/share/applications/keyblend.desktop",
          "./usr/share/icons/hicolor/48x48/apps/keyblend.png", "./usr/share/man/man1/keyblend.1.gz",
          "./usr/bin/keyblend-compose", "./usr/share/man/man1/keyblend-compose.1.gz",
          "./usr/share/doc/keyblend/copyright", "./usr/share/doc/keyblend/changelog.gz",
          "./usr/share/doc/keyblend/README.md", "./usr/share/metainfo/org.example.keyblend.metainfo.xml",
          "./usr/share/bash-completion/completions/keyblend-compose"}) {
        EXPECT_NE(listing.output.find(std::string(" ") + path + "\n"), std::string::npos) << path;
    }
    EXPECT_GT(files, 10u);
}

TEST_F(Package, ExtractedProgramsComposeTheDemoPicturesAndTheMenuEntryValidates) {
    const support::TempDir root("keyblend-deb");
    const install::CommandResult extracted = run("dpkg-deb --extract " + quoted(deb_) + " " + quoted(root.path()));
    ASSERT_EQ(extracted.status, 0) << extracted.output;
    const std::string desktop = root.path() + "/usr/share/applications/keyblend.desktop";
    const install::CommandResult valid = run("desktop-file-validate " + quoted(desktop));
    EXPECT_EQ(valid.status, 0) << valid.output;
    EXPECT_EQ(valid.output, "");
    EXPECT_NE(install::read_file(desktop).find("\nExec=/usr/bin/keyblend\n"), std::string::npos);
    EXPECT_EQ(install::paints_demo_composition(root.path() + "/usr/bin/keyblend"), "");
    EXPECT_EQ(install::composes_demo_composition(root.path() + "/usr/bin/keyblend-compose"), "");
}

TEST_F(Package, LintianFindsNoError) {
    ASSERT_EQ(run("command -v lintian").status, 0) << "lintian is not installed (scripts/install-deps installs it)";
    const install::CommandResult lintian = run("lintian --fail-on error --tag-display-limit 0 " + quoted(deb_));
    std::cout << "lintian:\n" << lintian.output;  // its warnings, for the log
    EXPECT_EQ(lintian.status, 0) << lintian.output;
    EXPECT_EQ(lintian.output.find("\nE: "), std::string::npos);
    EXPECT_NE(lintian.output.rfind("E: ", 0), 0u);
}

}  // namespace
