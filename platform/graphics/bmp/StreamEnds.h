#pragma once
// Where a PNG or JPEG file that arrives as a stream (standard input) ends, found as its bytes arrive, so
// that no more of the stream is read than the file holds: what follows it is not the picture. A PNG says
// where each chunk ends, so it is read to its IEND chunk exactly; a JPEG's coded data says where it ends
// only by the marker after it, so it is read to its end marker and at most what had already arrived
// beyond it, never waiting for more.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace bmp {

// The stream's bytes as they arrive: hold(n) reads on until its first n bytes are held, or the stream
// ends (false); more(n) reads once, up to n bytes, as many as have arrived (false once it has ended);
// bytes() are those held so far.
struct ArrivingBytes {
    std::function<bool(std::uint64_t size)> hold;
    std::function<bool(std::uint64_t at_most)> more;
    std::function<std::span<const std::uint8_t>()> bytes;
};

// Where the file ends (one past the last byte of its IEND chunk, or of its end of image marker), or
// nothing when the stream ends before the file does. Past `most` bytes it stops, with an end past
// `most`. A file whose structure breaks ends where it breaks: its decoder refuses it there.
std::optional<std::uint64_t> png_end(const ArrivingBytes& stream, std::uint64_t most);
std::optional<std::uint64_t> jpeg_end(const ArrivingBytes& stream, std::uint64_t most);

}  // namespace bmp
