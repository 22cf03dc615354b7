#pragma once
// The program relies on this to open its two picture files and read their bytes.
// A regular file opened read-only, read at any offset with pread, closed when it goes out of scope.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct stat;

namespace sys {

class FileStream {
public:
    // Raises EFOpenError when `path` cannot be opened or is not a regular file (a directory gives
    // the text of EISDIR; a FIFO, socket or device a reason that says which it is and that it is not
    // a regular file; none of them is opened). Works without /proc too.
    // A missing file whose name is Cyrillic UTF-8 is looked for under its code page 1251 name too.
    explicit FileStream(const std::string& path);
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // The size seen when the file was opened.
    std::uint64_t size() const noexcept { return size_; }

    // Raises EReadError::Changed, naming the file, unless the name still names the file opened and its
    // size and its modification and change times are those it had then: for the end of a read, so that
    // a picture is all of one file as it was, never a mix of what was there before and after a change.
    void check_unchanged() const;

    // The name it was opened by, which its errors carry.
    const std::string& path() const noexcept { return path_; }

    // Fills `out` with the bytes at `offset`. Raises EReadError, naming the file, when the file no
    // longer holds them.
    void read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;

private:
    std::string path_;
    std::string opened_as_;  // the name that opened it: `path_`, or its code page 1251 form
    int fd_ = -1;
    std::uint64_t size_ = 0;
    // What check_unchanged() compares: the file's identity, size and times.
    struct Snapshot {
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modified_s = 0, modified_ns = 0, changed_s = 0, changed_ns = 0;
        bool operator==(const Snapshot&) const = default;
    };
    static Snapshot snapshot_of(const struct stat& st);
    Snapshot at_open_;
};

// A descriptor read forward as far as it is asked to (a pipe, standard input), keeping what it read:
// for a file whose length is known only once it ends, so that no more of it is read than is wanted.
class StreamBytes {
public:
    explicit StreamBytes(int fd) : fd_(fd) {}

    // Reads on until `size` bytes are held or the stream ends; false when it ended first. Raises
    // EReadError (naming no file) when a read fails.
    bool hold(std::uint64_t size);
    // Reads once, up to `at_most` bytes more: as many as have arrived, waiting only for the first; false
    // when the stream has ended.
    bool read_some(std::uint64_t at_most);
    const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }
    std::vector<std::uint8_t> take() noexcept { return std::move(bytes_); }

private:
    int fd_;
    bool ended_ = false;
    std::vector<std::uint8_t> bytes_;
};

// The same path with its last component turned from UTF-8 into code page 1251 bytes, or nothing
// when that component is plain ASCII, not valid UTF-8, or holds a character the code page lacks.
std::optional<std::string> cp1251_file_name(std::string_view path);

}  // namespace sys
