#include "app/OutputFile.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <pthread.h>
#include <signal.h>

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

#include "platform/system/SysUtils.h"

// The named temporary files being written, one slot each (a batch writes several at once), which are
// removed when a signal ends the command. Names are made, changed and removed only with `g_names` held,
// and the removal on a signal holds it too, so it never meets a name half made.
struct TemporarySlot {
    bool taken = false;
    bool named = false;
    std::array<char, PATH_MAX> name{};
};

namespace {

// The signals that end the command while it writes (the last one: past the file size limit).
constexpr int kCleanedUpSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ};
constexpr std::size_t kSlots = 256;  // as many as the threads a process may write with
TemporarySlot g_slots[kSlots];
std::mutex g_names;

// Waits for the signals, which every thread holds back, and ends the command for one: with `g_names`
// held (so no thread is between making a name and recording it), the named temporaries are removed, and
// the signal then ends the process as it would have. The lock is never given back: nothing may make a
// new name before the end.
void watch(sigset_t signals) {
    for (;;) {
        int signal_number = 0;
        if (::sigwait(&signals, &signal_number) != 0) continue;
        g_names.lock();
        for (TemporarySlot& slot : g_slots) {
            if (slot.named) ::unlink(slot.name.data());
        }
        std::signal(signal_number, SIG_DFL);
        sigset_t just_this;
        sigemptyset(&just_this);
        sigaddset(&just_this, signal_number);
        ::pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
        std::raise(signal_number);
    }
}

// Held while this thread makes, changes or removes a hidden name.
using NamesHeld = std::lock_guard<std::mutex>;

// The process's file creation mask, read without changing it: other threads may be creating files.
mode_t creation_mask() {
    std::FILE* status = std::fopen("/proc/self/status", "re");
    unsigned mask = 0;
    bool found = false;
    for (char line[256]; status != nullptr && !found && std::fgets(line, sizeof line, status) != nullptr;) {
        found = std::sscanf(line, "Umask: %o", &mask) == 1;
    }
    if (status != nullptr) std::fclose(status);
    if (found) return static_cast<mode_t>(mask);
    const mode_t old = ::umask(0);  // a kernel without the line: read as a single thread would
    ::umask(old);
    return old;
}

std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The descriptor of this process that `name` stands for (/dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N, /proc/<this process>/fd/N), or -1 for a name that stands for none. Told by the name
// alone: where /proc is missing, /dev/stdout leads nowhere, and where it is there, following it would
// lead to the file the descriptor was opened on, which is not where the caller's writes go (an append,
// a pipe).
int descriptor_named(const std::string& name) {
    if (name == "/dev/stdout") return STDOUT_FILENO;
    if (name == "/dev/stderr") return STDERR_FILENO;
    const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
    for (const std::string& folder : {std::string("/dev/fd/"), std::string("/proc/self/fd/"), own}) {
        if (name.size() <= folder.size() || name.compare(0, folder.size(), folder) != 0) continue;
        const std::string number = name.substr(folder.size());
        if (number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) return -1;
        return std::stoi(number);
    }
    return -1;
}

}  // namespace

// Where `path` leads, its symbolic links followed as far as they go: a descriptor the process holds,
// or the file itself or, where a link dangles, the name its target would have.
OutputFile::Destination OutputFile::follow_links(const std::string& path) {
    constexpr int kMostLinks = 40;  // the kernel's own limit
    std::string at = path;
    for (int i = 0; i < kMostLinks; ++i) {
        if (const int fd = descriptor_named(at); fd >= 0) return {at, fd};
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {at, -1};
        std::array<char, PATH_MAX> to{};
        const ssize_t length = ::readlink(at.c_str(), to.data(), to.size());
        if (length < 0) throw EFCreateError(path, errno);
        if (static_cast<std::size_t>(length) == to.size()) throw EFCreateError(path, ENAMETOOLONG);
        const std::string target(to.data(), static_cast<std::size_t>(length));
        at = target[0] == '/' ? target : folder_of(at) + "/" + target;
    }
    throw EFCreateError(path, ELOOP);
}

namespace {

// A hidden name beside `target` for a file on its way into place.
std::string temporary_name(const std::string& target) {
    thread_local std::mt19937 random{std::random_device{}()};
    constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = folder_of(target) + "/.keyblend-compose-";
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    return name;
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
    const Destination destination = follow_links(path);
    target_ = destination.file;
    if (destination.descriptor >= 0) {
        // Written into where the descriptor stands, as the caller's other writes to it are: appended
        // where it was opened to append, into a pipe when it is one. Never replaced.
        direct_ = true;
        adopt(::fcntl(destination.descriptor, F_DUPFD_CLOEXEC, 0));
        return;
    }
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw EFCreateError(path_, EISDIR);
        if (!S_ISREG(st.st_mode)) {
            direct_ = true;
            adopt(::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
            return;
        }
        // As cp: a file the caller may not write is not replaced either.
        if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) throw EFCreateError(path_, errno);
        replaces_ = true;
        old_ = st;
    }
    open_beside_target();
}

OutputFile::~OutputFile() {
    if (file_ != nullptr) std::fclose(file_);
    discard();
}

void OutputFile::adopt(int fd) {
    if (fd < 0) {
        const int error = errno;
        discard();
        throw EFCreateError(path_, error);
    }
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
        const int error = errno;
        ::close(fd);
        discard();
        throw EFCreateError(path_, error);
    }
    // Large writes, whatever the file; the buffer is a member, so it outlives the stream.
    buffer_ = std::make_unique_for_overwrite<char[]>(kBufferBytes);
    std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferBytes);
}

void OutputFile::open_beside_target() {
    const std::string folder = folder_of(target_);
    // An unnamed file is linked in through /proc; without it, or where the file system has no
    // unnamed files, the file is written under a hidden name.
    if (::access("/proc/self/fd", X_OK) == 0) {
        const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
            unnamed_ = true;
            adopt(fd);
            return;
        }
    }
    int fd = -1;
    int error = 0;
    {
        const NamesHeld held(g_names);
        error = name_temporary(folder + "/.keyblend-compose-XXXXXX");
        if (error == 0) fd = ::mkostemp(slot_->name.data(), O_CLOEXEC);
        if (error == 0 && fd < 0) {
            error = errno;
            forget_temporary();
        }
    }
    if (error != 0) {
        discard();
        throw EFCreateError(path_, error);
    }
    adopt(fd);
}

int OutputFile::keep_old_attributes(int fd) const {
    if (!replaces_) {
        return ::fchmod(fd, 0666 & ~creation_mask()) == 0 ? 0 : errno;
    }
    // Owner and group as far as the caller may set them (root: both; others: a group of theirs).
    if (::fchown(fd, old_.st_uid, old_.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), old_.st_gid) != 0) {
        // Neither: the file stays the caller's, as a new one would be; the mode below allows for that.
    }
    struct stat now {};
    if (::fstat(fd, &now) != 0) return errno;
    mode_t mode = old_.st_mode & 0777;
    if (now.st_gid != old_.st_gid) {
        // Another group: it gets no more than everyone had.
        mode = (mode & ~static_cast<mode_t>(S_IRWXG)) | (mode & S_IRWXO) << 3;
    } else if (now.st_uid == old_.st_uid) {
        mode |= old_.st_mode & (S_ISUID | S_ISGID | S_ISVTX);
    }
    if (::fchmod(fd, mode) != 0) return errno;
    // The access list, where the file system keeps one; without one the mode says it all.
    std::array<char, 8192> acl{};
    const ssize_t size = ::getxattr(target_.c_str(), "system.posix_acl_access", acl.data(), acl.size());
    if (size > 0 && ::fsetxattr(fd, "system.posix_acl_access", acl.data(), static_cast<std::size_t>(size), 0) != 0) {
        // A list naming users the file system does not know: the mode still holds.
    }
    return 0;
}

int OutputFile::link_into_place(int fd) {
    const std::string unnamed = "/proc/self/fd/" + std::to_string(fd);
    if (!replaces_) {
        if (::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
        if (errno != EEXIST) return errno;  // else made meanwhile: replaced as any other
    }
    // A link cannot replace a file: the complete file takes a hidden name, and the target's by rename.
    for (int attempt = 0;; ++attempt) {
        const NamesHeld held(g_names);
        const int named = name_temporary(temporary_name(target_));
        if (named != 0) return named;
        if (::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, slot_->name.data(), AT_SYMLINK_FOLLOW) == 0) break;
        const int error = errno;
        forget_temporary();
        if (error != EEXIST || attempt == 100) return error;
    }
    return rename_into_place();
}

int OutputFile::rename_into_place() {
    const NamesHeld held(g_names);
    if (::rename(slot_->name.data(), target_.c_str()) != 0) return errno;
    forget_temporary();
    return 0;
}

void OutputFile::commit() {
    const int fd = ::fileno(file_);
    int error = std::fflush(file_) == 0 ? 0 : errno;
    // The unnamed file is linked in through a descriptor of its own once the stream is closed.
    const int held = error == 0 && unnamed_ ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (error == 0 && unnamed_ && held < 0) error = errno;
    if (error == 0 && !direct_) error = keep_old_attributes(fd);
    if (std::fclose(file_) != 0 && error == 0) error = errno;
    file_ = nullptr;
    if (error == 0 && !direct_) error = unnamed_ ? link_into_place(held) : rename_into_place();
    if (held >= 0) ::close(held);
    if (error != 0) throw EFCreateError(path_, error);
}

void OutputFile::discard() {
    const NamesHeld held(g_names);
    if (slot_ != nullptr && slot_->named) ::unlink(slot_->name.data());
    forget_temporary();
    if (slot_ != nullptr) slot_->taken = false;
    slot_ = nullptr;
}

int OutputFile::name_temporary(const std::string& name) {
    for (std::size_t i = 0; slot_ == nullptr && i < kSlots; ++i) {
        if (!g_slots[i].taken) {
            g_slots[i].taken = true;
            slot_ = &g_slots[i];
        }
    }
    if (slot_ == nullptr) return EMFILE;
    if (name.size() >= slot_->name.size()) return ENAMETOOLONG;
    std::memcpy(slot_->name.data(), name.c_str(), name.size() + 1);
    slot_->named = true;
    return 0;
}

void OutputFile::forget_temporary() {
    if (slot_ != nullptr) slot_->named = false;
}

void OutputFile::watch_signals() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A signal the command was started ignoring (nohup's SIGHUP) stays ignored.
        sigset_t signals;
        sigemptyset(&signals);
        for (const int s : kCleanedUpSignals) {
            struct sigaction now {};
            if (::sigaction(s, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaddset(&signals, s);
        }
        ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        try {
            std::thread(watch, signals).detach();
        } catch (const std::system_error&) {
            ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);  // no watcher: the signals end it as they would
        }
    });
}
