#pragma once
// The program under test as a child process on a given display.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace xdriver {

using namespace std::chrono_literals;

// How the program is started, beyond its display and folders.
struct ProgramOptions {
    // Its command-line arguments.
    std::vector<std::string> arguments;
    // Where its standard output goes, when not with its standard error.
    std::string stdout_file;
    // Appended to the ASAN_OPTIONS that the caller runs with.
    std::string asan_options;
    // Set in its environment (name, value), beside DISPLAY and the sanitizers' options.
    std::vector<std::pair<std::string, std::string>> environment;
    // Runs it with this id as user and group, without supplementary groups: a test running as root
    // needs that to meet a file it may not read.
    std::optional<uid_t> run_as;
    // LeakSanitizer's suppressions; empty: the project's own file (a run_as user may not reach it).
    std::string lsan_suppressions;
    // Caps the program's address space (RLIMIT_AS), so that a large allocation fails. Not for a
    // program built with AddressSanitizer, which reserves terabytes of it at start.
    std::optional<rlim_t> address_space_limit;
};

// The project's LeakSanitizer suppressions for the X and font libraries.
const char* project_lsan_suppressions();

// The program, started with DISPLAY set, in a working directory of the caller's choosing; killed by
// the destructor if still running. Its standard output and error go to a file (its output to another where asked).
class Program {
public:
    Program(const std::string& executable, const std::string& working_directory, const std::string& display_name,
            const std::string& stderr_file, const ProgramOptions& options = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool running();
    // The exit code, or -(signal) when it was killed by one; nullopt if still running at the timeout.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = 15s);
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace xdriver
