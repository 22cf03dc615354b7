#include "platform/system/FileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/system/SysUtils.h"

namespace sys {
namespace {

// Why a name could not be opened: the system's error number, or what it names instead of a file.
struct OpenFailure {
    int error = 0;
    const char* not_a_file = nullptr;
};

// What a name that is neither a regular file nor a directory names, as the user is told it.
const char* kind_of(mode_t mode) {
    if (S_ISFIFO(mode)) return "Is a named pipe, not a regular file";
    if (S_ISSOCK(mode)) return "Is a socket, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "Is a device, not a regular file";
    return "Not a regular file";
}

// Opens for reading the very file `probe` (an O_PATH handle) holds: through /proc, where it is; without
// /proc, by `path` again, without blocking on what a swap may have put there, and kept only when it is
// the same file.
int open_probed(int probe, const std::string& path, const struct stat& probed, OpenFailure& failure) {
    const std::string same_file = "/proc/self/fd/" + std::to_string(probe);
    int fd = ::open(same_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0 || errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0) {
        if (fd < 0) failure.error = errno;
        return fd;
    }
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        failure.error = errno;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_dev == probed.st_dev && st.st_ino == probed.st_ino) return fd;
    failure.error = EAGAIN;  // another file took the name meanwhile
    ::close(fd);
    return -1;
}

// Opens `path` if it is a regular file; otherwise returns -1 with the reason in `failure`.
// The name is first resolved without opening what it names (O_PATH): a FIFO, a device or a directory
// is refused before any open reaches it, so no FIFO holds the open up or wakes a writer waiting for a
// reader, and no device driver acts on being opened. A regular file is then opened for reading through
// the handle already held, so that it is the very file that was checked.
int open_regular(const std::string& path, std::uint64_t& size, OpenFailure& failure) {
    if (path.find('\0') != std::string::npos) {  // the system would open the name cut at the NUL
        failure.error = EINVAL;
        return -1;
    }
    const int probe = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (probe < 0) {
        failure.error = errno;
        return -1;
    }
    int fd = -1;
    struct stat st {};
    if (::fstat(probe, &st) != 0) {
        failure.error = errno;
    } else if (S_ISDIR(st.st_mode)) {
        failure.error = EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
        failure.not_a_file = kind_of(st.st_mode);
    } else {
        fd = open_probed(probe, path, st, failure);
        if (fd >= 0) size = static_cast<std::uint64_t>(st.st_size);
    }
    ::close(probe);
    return fd;
}

// Code page 1251 byte for a code point from U+0080 up, or 0 when it has none.
unsigned char cp1251_byte(char32_t c) {
    if (c >= 0x0410 && c <= 0x044F) return static_cast<unsigned char>(c - 0x0410 + 0xC0);  // А..я
    static constexpr char16_t kHigh[64] = {
        0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
        0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
        0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
        0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98 (98 unassigned)
        0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
        0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8 (Ё)
        0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
        0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8 (ё)
    };
    for (unsigned i = 0; i < 64; ++i) {
        if (kHigh[i] != 0 && kHigh[i] == c) return static_cast<unsigned char>(0x80 + i);
    }
    return 0;
}

// Decodes one UTF-8 sequence at `s[i]`, advancing `i`; returns false on anything malformed.
bool next_code_point(std::string_view s, std::size_t& i, char32_t& c) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    std::size_t extra = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        c = lead;
        ++i;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        c = lead & 0x1Fu, extra = 1, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        c = lead & 0x0Fu, extra = 2, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        c = lead & 0x07u, extra = 3, min = 0x10000;
    } else {
        return false;
    }
    if (s.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return false;
        c = c << 6 | (byte(i + k) & 0x3Fu);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += extra + 1;
    return true;
}

}  // namespace

std::optional<std::string> cp1251_file_name(std::string_view path) {
    const std::size_t name_start = path.rfind('/') + 1;  // npos + 1 == 0: no directory part
    std::string converted(path.substr(0, name_start));
    bool changed = false;
    for (std::size_t i = name_start; i < path.size();) {
        char32_t c = 0;
        if (!next_code_point(path, i, c)) return std::nullopt;
        if (c < 0x80) {
            converted.push_back(static_cast<char>(c));
            continue;
        }
        const unsigned char b = cp1251_byte(c);
        if (b == 0) return std::nullopt;
        converted.push_back(static_cast<char>(b));
        changed = true;
    }
    if (!changed) return std::nullopt;
    return converted;
}

FileStream::Snapshot FileStream::snapshot_of(const struct stat& st) {
    return Snapshot{static_cast<std::uint64_t>(st.st_dev),
                    static_cast<std::uint64_t>(st.st_ino),
                    static_cast<std::uint64_t>(st.st_size),
                    st.st_mtim.tv_sec,
                    st.st_mtim.tv_nsec,
                    st.st_ctim.tv_sec,
                    st.st_ctim.tv_nsec};
}

FileStream::FileStream(const std::string& path) : path_(path), opened_as_(path) {
    OpenFailure failure;
    fd_ = open_regular(path, size_, failure);
    if (fd_ < 0 && failure.error == ENOENT) {
        // Files copied from an older system may carry their name in code page 1251.
        if (const auto legacy = cp1251_file_name(path)) {
            OpenFailure legacy_failure;
            fd_ = open_regular(*legacy, size_, legacy_failure);
            if (fd_ >= 0) opened_as_ = *legacy;
        }
    }
    if (fd_ < 0 && failure.not_a_file != nullptr) throw EFOpenError(path, failure.not_a_file);
    if (fd_ < 0) throw EFOpenError(path, failure.error);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        const int error = errno;
        ::close(fd_);
        throw EFOpenError(path, error);
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
    at_open_ = snapshot_of(st);
}

void FileStream::check_unchanged() const {
    struct stat now {};
    struct stat named {};
    const bool same = ::fstat(fd_, &now) == 0 && ::stat(opened_as_.c_str(), &named) == 0 &&
                      snapshot_of(now) == at_open_ && named.st_dev == now.st_dev && named.st_ino == now.st_ino;
    if (!same) throw EReadError::Changed(path_);
}

FileStream::~FileStream() { ::close(fd_); }

void FileStream::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
    if (offset > size_ || out.size() > size_ - offset) throw EReadError(path_, 0);
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        // The file shrank (0) or failed (its errno) since it was opened.
        if (got <= 0) throw EReadError(path_, got < 0 ? errno : 0);
        done += static_cast<std::size_t>(got);
    }
}

bool StreamBytes::read_some(std::uint64_t at_most) {
    // At most a step a read, so that a stream that claims much holds only what has come.
    constexpr std::uint64_t kStep = std::uint64_t{1} << 20;
    const std::size_t filled = bytes_.size();
    const auto room = static_cast<std::size_t>(std::min(at_most, kStep));
    while (!ended_ && room > 0) {
        bytes_.resize(filled + room);
        const ssize_t got = ::read(fd_, bytes_.data() + filled, room);
        const int error = errno;
        bytes_.resize(filled + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got < 0 && error == EINTR) continue;
        if (got < 0) throw EReadError({}, error);
        ended_ = got == 0;
        return got > 0;
    }
    return false;
}

bool StreamBytes::hold(std::uint64_t size) {
    while (bytes_.size() < size && read_some(size - bytes_.size())) {
    }
    return bytes_.size() >= size;
}

}  // namespace sys
