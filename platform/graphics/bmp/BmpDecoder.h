#pragma once
// What TBitmap::LoadFromFile relies on: the bytes of a BMP file in, a 32-bit pixel picture or the
// precise reason for refusing it out. The decoder does no I/O of its own; a Source hands it the bytes it
// asks for, so a file reader can feed it without holding the whole file in memory.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/system/PixelPool.h"

namespace bmp {

// Pictures lie in the pool's memory, kept between clicks.
using sys::allocate_pixels;
using sys::PixelBuffer;

// Random-access bytes. The decoder asks only for ranges within size(); a source whose bytes turn
// out to be missing raises its own exception, which the decoder lets through.
class Source {
public:
    virtual ~Source() = default;
    virtual std::uint64_t size() const = 0;
    // Fills `out` with the bytes starting at `offset`.
    virtual void read(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

// Bytes already in memory (tests, fuzzing).
class MemorySource final : public Source {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    void read(std::uint64_t offset, std::span<std::uint8_t> out) override {
        if (offset > bytes_.size() || out.size() > bytes_.size() - offset) std::abort();  // decoder bug
        if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
    }

private:
    std::span<const std::uint8_t> bytes_;
};

// How the file stored its pixels; 15 is the 16-bit layout with 5 bits per colour, jpeg and png a
// whole embedded stream.
enum class StoredFormat { bits1, bits2, bits4, bits8, bits15, bits16, bits24, bits32, bits64, jpeg, png };

// The part of a picture that a decode keeps: columns [x, x + width) of rows [y, y + height), row 0 on
// top. The whole file is checked all the same.
struct Window {
    std::uint64_t x = 0, y = 0, width = 0, height = 0;
};
// Chooses the window once the headers have given the picture's size; the answer is clipped to the
// picture. None keeps the whole picture.
using WindowFor = std::function<Window(std::uint64_t width, std::uint64_t height)>;

// width * height words of the window, row 0 on top, rows contiguous; bytes B,G,R,A in memory. A
// picture 0 pixels wide or high, or an empty window, comes out as 0 x 0 with no buffer.
struct Image {
    std::int32_t width = 0;
    std::int32_t height = 0;
    StoredFormat format = StoredFormat::bits24;
    PixelBuffer pixels;
    // Where the window lies in the whole picture, and the whole picture's size.
    std::int32_t x = 0, y = 0;
    std::int32_t whole_width = 0, whole_height = 0;
};

struct DecodeResult {
    Image image;
    std::string error;  // empty on success; otherwise which field held which value
    bool ok() const noexcept { return error.empty(); }
};

inline constexpr std::uint64_t kMaxPictureBytes = std::uint64_t{1} << 31;

// What libjpeg and libpng may allocate beside a picture of `picture_bytes` at 32 bits: a fifth of it and
// 48 MiB more, or a sixteenth of the cap in place of the 48 MiB under a cap below 768 MiB (fuzzing).
std::uint64_t library_memory_limit(std::uint64_t picture_bytes, std::uint64_t max_picture_bytes = kMaxPictureBytes);

// Reads a whole BMP file from `source`. Every size is checked in 64 bits before anything is
// allocated; a picture whose 32-bit form would exceed `max_picture_bytes` (2 GiB unless a fuzzer
// wants less) is refused.
DecodeResult decode(Source& source, std::uint64_t max_picture_bytes = kMaxPictureBytes,
                    const WindowFor& window_for = {});

// What the headers alone say of a picture: its size, and whether its rows are stored apart (uncompressed),
// so that a window of it is read without reading the rest.
struct Outline {
    std::uint64_t width = 0, height = 0;
    bool rows_apart = false;
};
// Nothing when decode() would refuse the headers.
std::optional<Outline> outline(Source& source, std::uint64_t max_picture_bytes = kMaxPictureBytes);

struct Layout;

// A picture whose rows are stored apart (uncompressed), its headers read and checked once as decode()
// checks them, then read a band of whole rows at a time into memory the caller keeps: for work done
// band by band, without reading or checking the headers again for each band.
class StoredRows {
public:
    // `source` must outlive this. ok() is false, and error() says why, where decode() would refuse the
    // headers.
    explicit StoredRows(Source& source, std::uint64_t max_picture_bytes = kMaxPictureBytes);
    ~StoredRows();
    StoredRows(const StoredRows&) = delete;
    StoredRows& operator=(const StoredRows&) = delete;

    bool ok() const noexcept { return error_.empty(); }
    const std::string& error() const noexcept { return error_; }
    std::uint64_t width() const noexcept;
    std::uint64_t height() const noexcept;
    // False for rows that are coded (RLE, Huffman, an embedded stream), which only decode() reads.
    bool rows_apart() const noexcept;
    StoredFormat format() const noexcept;

    // Rows [top, top + count) of the picture (within it, rows_apart() true), row `top` first, into `pixels`:
    // width() words a row, contiguous, the words decode() gives for them. Only those rows are read.
    // The Source's own exceptions pass through.
    void read(std::uint64_t top, std::uint64_t count, std::uint32_t* pixels) const;

private:
    Source& source_;
    std::unique_ptr<Layout> layout_;
    std::string error_;
};

}  // namespace bmp
