#pragma once
// keyblend-compose's command line: its two forms, its options, and the help that lists them.
//   keyblend-compose [OPTION]... BACKGROUND OVERLAY OUTPUT
//   keyblend-compose [OPTION]... --overlay OVERLAY --output-dir DIR BACKGROUND...

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/PictureFile.h"

namespace compose_command {

// The name that stands for standard input or output in place of a file.
inline constexpr std::string_view kStandardStream = "-";

struct Options {
    enum class Action { compose, batch, help, version };
    Action action = Action::compose;
    std::vector<std::string> files;  // compose: BACKGROUND OVERLAY OUTPUT; batch: the backgrounds
    std::string overlay;             // batch
    std::string output_dir;          // batch
    // What OUTPUT (or the batch) is written as, resolved once by parse(): --format's, else the one
    // OUTPUT's extension names, else PNG for standard output and the batch.
    const picture_file::Format* format = nullptr;
    picture_file::WriteOptions write;
    bool stop_on_error = false;  // batch
};

// The options, or the one line that says what is wrong with the command line (exit status 2).
struct Parsed {
    Options options;
    std::string error;
};

Parsed parse(std::span<const std::string_view> arguments);

std::string help();

}  // namespace compose_command
