#pragma once
// The program relies on this to open its two picture files and read their bytes.
// A regular file opened read-only, read at any offset with pread, closed when it goes out of scope.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

class FileStream {
public:
    // Raises EFOpenError when `path` cannot be opened or is not a regular file (a directory gives
    // the text of EISDIR; a FIFO, socket or device a reason that says which it is and that it is not
    // a regular file; none of them is opened).
    // A missing file whose name is Cyrillic UTF-8 is looked for under its code page 1251 name too.
    explicit FileStream(const std::string& path);
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // The size seen when the file was opened.
    std::uint64_t size() const noexcept { return size_; }

    // The name it was opened by, which its errors carry.
    const std::string& path() const noexcept { return path_; }

    // Fills `out` with the bytes at `offset`. Raises EReadError, naming the file, when the file no
    // longer holds them.
    void read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;

private:
    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Everything that descriptor `fd` holds from where it stands to its end (a pipe need not be seekable),
// or nothing when that is more than `most` bytes. Raises EReadError when a read fails.
std::optional<std::vector<std::uint8_t>> read_all(int fd, std::uint64_t most);

// The same path with its last component turned from UTF-8 into code page 1251 bytes, or nothing
// when that component is plain ASCII, not valid UTF-8, or holds a character the code page lacks.
std::optional<std::string> cp1251_file_name(std::string_view path);

}  // namespace sys
