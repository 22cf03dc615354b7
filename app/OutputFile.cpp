#include "app/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/system/SysUtils.h"

namespace {

// The signals that end the command while it writes (the last one: past the file size limit).
constexpr int kCleanedUpSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ};
// The temporary file being written, which their handlers remove; changed only while they are blocked.
std::array<char, 8192> g_temporary{};

extern "C" void remove_temporary_and_end(int signal_number) {
    if (g_temporary[0] != '\0') ::unlink(g_temporary.data());
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        for (const int s : kCleanedUpSignals) sigaddset(&set, s);
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t old_;
};

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
    const auto slash = path.rfind('/');
    std::string name = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) +
                       "/.keyblend-compose-XXXXXX";
    if (name.size() >= g_temporary.size()) throw EFCreateError(path, ENAMETOOLONG);
    for (const int s : kCleanedUpSignals) std::signal(s, remove_temporary_and_end);
    const SignalsBlocked blocked;
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) throw EFCreateError(path, errno);
    std::memcpy(g_temporary.data(), name.c_str(), name.size() + 1);
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
        const int error = errno;
        ::close(fd);
        discard();
        throw EFCreateError(path, error);
    }
}

OutputFile::~OutputFile() {
    if (file_ != nullptr) std::fclose(file_);
    discard();
}

void OutputFile::commit() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const bool flushed = std::fflush(file_) == 0 && ::fchmod(::fileno(file_), 0666 & ~mask) == 0;
    const int error = errno;
    const int close_status = std::fclose(file_);
    file_ = nullptr;
    if (!flushed || close_status != 0) throw EFCreateError(path_, flushed ? errno : error);
    const SignalsBlocked blocked;
    if (::rename(g_temporary.data(), path_.c_str()) != 0) throw EFCreateError(path_, errno);
    g_temporary[0] = '\0';
}

void OutputFile::discard() {
    const SignalsBlocked blocked;
    if (g_temporary[0] != '\0') ::unlink(g_temporary.data());
    g_temporary[0] = '\0';
}
