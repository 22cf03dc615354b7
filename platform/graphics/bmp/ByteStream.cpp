#include "platform/graphics/bmp/ByteStream.h"

#include <algorithm>
#include <span>

#include "platform/graphics/bmp/Refusal.h"

namespace bmp {
namespace {

constexpr std::uint64_t kBufferBytes = 64 * 1024;

}  // namespace

ByteStream::ByteStream(Source& source, std::uint64_t begin, std::uint64_t end, std::string name)
    : source_(source),
      next_(begin),
      end_(end),
      name_(std::move(name)),
      buffer_(static_cast<std::size_t>(std::min(end - begin, kBufferBytes))) {}

void ByteStream::refill() {
    if (next_ == end_) fail(name_ + " data ends at offset " + decimal(end_) + " inside a code");
    len_ = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), end_ - next_));
    source_.read(next_, std::span(buffer_.data(), len_));
    next_ += len_;
    pos_ = 0;
}

}  // namespace bmp
