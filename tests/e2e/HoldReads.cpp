// Preloaded into the program by the window tests (LD_PRELOAD), never built into it: each read (pread) of
// the file that KEYBLEND_HOLD_READS_OF names waits while the test holds the lock on the file that
// KEYBLEND_HOLD_READS_GATE names, so that the test looks at the window while a click is provably in the
// middle of its work, however fast the machine. A read that waits first creates "<gate>.reached", so
// that the test knows the click got there. Reads of any other file go straight through.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

using Pread = ssize_t (*)(int, void*, size_t, off_t);

bool is_held_file(int fd) {
    const char* held = std::getenv("KEYBLEND_HOLD_READS_OF");
    struct stat wanted {};
    struct stat opened {};
    return held != nullptr && ::stat(held, &wanted) == 0 && ::fstat(fd, &opened) == 0 &&
           wanted.st_dev == opened.st_dev && wanted.st_ino == opened.st_ino;
}

void wait_at_gate() {
    const char* gate = std::getenv("KEYBLEND_HOLD_READS_GATE");
    if (gate == nullptr) return;
    const std::string reached = std::string(gate) + ".reached";
    const int sign = ::open(reached.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (sign >= 0) ::close(sign);
    // A shared lock: every read held here goes on at once when the test lets go of its exclusive one.
    const int lock = ::open(gate, O_RDONLY | O_CLOEXEC);
    if (lock < 0) return;
    while (::flock(lock, LOCK_SH) != 0 && errno == EINTR) {
    }
    ::close(lock);
}

}  // namespace

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    static const auto next = reinterpret_cast<Pread>(::dlsym(RTLD_NEXT, "pread"));
    if (next == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    const int saved = errno;
    if (is_held_file(fd)) wait_at_gate();
    errno = saved;
    return next(fd, buffer, count, offset);
}
