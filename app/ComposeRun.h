#pragma once
// What keyblend-compose does once its command line is read: one composition into OUTPUT, or the
// batch of one overlay over many backgrounds. Each returns the command's exit status and has said on
// standard error what failed, naming its file.

#include <cstdint>
#include <string>

#include "app/ComposeOptions.h"

namespace compose_command {

inline constexpr int kWritten = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;

// How much of the pictures' memory a batch may hold at once: two pictures of 48 megapixels fit.
inline constexpr std::uint64_t kBatchMemory = std::uint64_t{512} << 20;

int compose_one(const Options& options);
int compose_batch(const Options& options);

// "keyblend-compose: <file>: <text>", the file left out when empty; "-" is named standard input.
std::string failure_line(const std::string& file, const std::string& text);

// Says that standard output could not be written, for the system's reason `error_number`; returns
// kFailed.
int cannot_write_standard_output(int error_number);

}  // namespace compose_command
