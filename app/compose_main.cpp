// keyblend-compose: the window's click from the command line, for scripts. One composition into a
// file or standard output, or one overlay over many backgrounds into a folder.
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/ComposeOptions.h"
#include "app/ComposeRun.h"
#include "app/OutputFile.h"
#include "keyblend/Version.h"

namespace {

using namespace compose_command;

int usage_error(const std::string& text) {
    std::fprintf(stderr, "keyblend-compose: %s\nTry 'keyblend-compose --help' for more information.\n", text.c_str());
    return kUsage;
}

// The help or the version on standard output; a failed write (a full disk, a closed output) fails the
// command as it would for the picture.
int print(const std::string& text) {
    errno = 0;
    if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
        return cannot_write_standard_output(errno != 0 ? errno : EIO);
    }
    return kWritten;
}

}  // namespace

int main(int argc, char** argv) {
    OutputFile::watch_signals();  // before any thread is started, so that each holds them back
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const Parsed parsed = parse(arguments);
    if (!parsed.error.empty()) return usage_error(parsed.error);
    switch (parsed.options.action) {
        case Options::Action::help: return print(help());
        case Options::Action::version: return print("keyblend-compose " KEYBLEND_VERSION "\n");
        case Options::Action::batch: return compose_batch(parsed.options);
        case Options::Action::compose: break;
    }
    return compose_one(parsed.options);
}
