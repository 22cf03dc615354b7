#pragma once
// What the install and package tests share: shell commands, the release build they install from,
// and the check that an installed program, started from elsewhere, paints the demo composition.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/Shell.h"
#include "tools/xdriver/Image.h"

namespace install {

struct CommandResult {
    int status = -1;     // the exit status, or -1 when it did not exit normally
    std::string output;  // standard output and standard error together
};

// Runs `command` through /bin/sh.
CommandResult run(const std::string& command);

// Empty when `file` is there; otherwise which build makes it (`how`, a command).
std::string missing_build(const std::string& file, const std::string& how);
// Whether a missing build fails the test rather than skipping it (KEYBLEND_OTHER_BUILDS=required, as
// scripts/test runs the tests after building everything).
bool other_builds_required();

using support::quoted;

// The release build the tests install from (scripts/test builds it and its package first).
std::string release_dir();
// build/release/app, where the build draws the demo pictures.
std::string demo_dir();
std::string read_file(const std::string& path);

// Starts `program` from a working directory of its own on a private X server, clicks Button1 and
// waits until the client area shows the demo composition of the pictures in demo_dir(). Empty when
// it does and the program then ends cleanly; otherwise what went wrong.
std::string paints_demo_composition(const std::string& program);

// Runs `program` (keyblend-compose) from a working directory of its own on the demo pictures in
// demo_dir(), writing a 24-bit BMP. Empty when that holds the demo composition; otherwise what went wrong.
std::string composes_demo_composition(const std::string& program);

}  // namespace install

// In SetUp or a test: skips it, or fails it where every build is required, when `file` is missing.
#define KEYBLEND_NEEDS_BUILD(file, how)                                           \
    do {                                                                          \
        const std::string missing_build_ = install::missing_build((file), (how)); \
        if (missing_build_.empty()) break;                                        \
        if (install::other_builds_required()) FAIL() << missing_build_;           \
        GTEST_SKIP() << missing_build_;                                           \
    } while (false)
