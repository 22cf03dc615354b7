#pragma once
// What the install and package tests share: shell commands, the release build they install from,
// and the check that an installed program, started from elsewhere, paints the demo composition.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/xdriver/Image.h"

namespace install {

struct CommandResult {
    int status = -1;     // the exit status, or -1 when it did not exit normally
    std::string output;  // standard output and standard error together
};

// Runs `command` through /bin/sh.
CommandResult run(const std::string& command);

// `text` quoted for /bin/sh.
std::string quoted(const std::string& text);

// The release build the tests install from (scripts/test builds it and its package first).
std::string release_dir();
// build/release/app, where the build draws the demo pictures.
std::string demo_dir();
std::string read_file(const std::string& path);

// Starts `program` from a working directory of its own on a private X server, clicks Button1 and
// waits until the client area shows the demo composition of the pictures in demo_dir(). Empty when
// it does and the program then ends cleanly; otherwise what went wrong.
std::string paints_demo_composition(const std::string& program);

}  // namespace install
