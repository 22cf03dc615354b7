#include "tools/xdriver/Program.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "tools/xdriver/Wait.h"

namespace xdriver {

const char* project_lsan_suppressions() { return KEYBLEND_LSAN_SUPPRESSIONS; }

Program::Program(const std::string& executable, const std::string& working_directory, const std::string& display_name,
                 const std::string& stderr_file, const ProgramOptions& options) {
    std::vector<char*> argv{const_cast<char*>(executable.c_str())};
    for (const std::string& argument : options.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, 0);
        const int err = open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0) {
            dup2(err, 1);
            dup2(err, 2);
        }
        if (!options.stdout_file.empty()) {
            const int out = open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) dup2(out, 1);
        }
        if (chdir(working_directory.c_str()) != 0) _exit(126);
        setenv("DISPLAY", display_name.c_str(), 1);
        // Its cursors stand still, as the driver's do (XClient.cpp): an animated one would show whichever
        // frame is current when the driver looks.
        setenv("XCURSOR_ANIM", "false", 1);
        // Leaks inside the X and font libraries at exit are theirs; the file names each one.
        const std::string suppressions =
            options.lsan_suppressions.empty() ? project_lsan_suppressions() : options.lsan_suppressions;
        setenv("LSAN_OPTIONS", ("suppressions=" + suppressions + ":print_suppressions=0").c_str(), 1);
        // Those libraries have no frame pointers: only full unwinding shows who allocated.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string asan_options =
            std::string(asan != nullptr ? asan : "") + ":fast_unwind_on_malloc=0:" + options.asan_options;
        setenv("ASAN_OPTIONS", asan_options.c_str(), 1);
        for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
        if (options.address_space_limit) {
            const rlimit limit{*options.address_space_limit, *options.address_space_limit};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(124);
        }
        if (options.run_as &&
            (setgroups(0, nullptr) != 0 || setgid(*options.run_as) != 0 || setuid(*options.run_as) != 0)) {
            _exit(125);
        }
        execv(executable.c_str(), argv.data());
        _exit(127);
    }
}

Program::~Program() {
    if (running()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool Program::running() {
    if (status_) return false;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == 0) return true;
    status_ = r == pid_ ? (WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status)) : -1;
    return false;
}

std::optional<int> Program::wait_exit(std::chrono::milliseconds timeout) {
    wait_until([this] { return !running(); }, timeout);
    return status_;
}

}  // namespace xdriver
