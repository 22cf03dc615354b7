#pragma once
// What the coded-pixel readers (RLE, Huffman) rely on to take their stream byte by byte: the bytes from
// the pixel offset to the end of the file, read through a small buffer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/bmp/BmpDecoder.h"

namespace bmp {

class ByteStream {
public:
    // `name` starts the refusal when a code is cut off by the end of the stream ("RLE", "Huffman").
    ByteStream(Source& source, std::uint64_t begin, std::uint64_t end, std::string name);

    bool at_end() const { return pos_ == len_ && next_ == end_; }
    // The file offset of the next byte.
    std::uint64_t offset() const { return next_ - (len_ - pos_); }

    // The next byte; refuses the file when there is none, since a code was left unfinished.
    std::uint8_t byte() {
        if (pos_ == len_) refill();
        return buffer_[pos_++];
    }

private:
    void refill();

    Source& source_;
    std::uint64_t next_;
    std::uint64_t end_;
    std::string name_;
    std::vector<std::uint8_t> buffer_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};

}  // namespace bmp
