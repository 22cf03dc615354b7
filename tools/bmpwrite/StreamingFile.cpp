#include "tools/bmpwrite/StreamingFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tools/bmpwrite/Headers.h"

namespace bmpwrite {
namespace {

std::uint64_t uncompressed_size(const BmpFields& fields) {
    const std::int64_t rows = fields.height < 0 ? -std::int64_t{fields.height} : fields.height;
    return row_stride(fields.width, fields.bit_count) * static_cast<std::uint64_t>(rows);
}

}  // namespace

StreamingFile::StreamingFile(const std::string& path, const BmpFields& fields, std::uint64_t pixel_data_size)
    : path_(path), fields_(fields) {
    fields_.pixel_data.clear();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) fail();
    try {
        write(headers(fields_, pixel_data_size));
    } catch (...) {
        ::close(fd_);  // the destructor does not run for a constructor that throws
        throw;
    }
}

StreamingFile::StreamingFile(const std::string& path, const BmpFields& fields)
    : StreamingFile(path, fields, uncompressed_size(fields)) {}

StreamingFile::~StreamingFile() {
    if (fd_ >= 0) ::close(fd_);
}

void StreamingFile::write(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd_, at, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            fail();
        }
        at += written;
        left -= static_cast<std::size_t>(written);
    }
}

void StreamingFile::close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail();
}

void StreamingFile::fail() const { throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno)); }

}  // namespace bmpwrite
