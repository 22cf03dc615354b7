#pragma once
// What TBitmap::LoadFromFile relies on: the bytes of a BMP file in, a 32-bit pixel picture or the
// precise reason for refusing it out. The decoder does no I/O of its own; a Source hands it the bytes it
// asks for, so a file reader can feed it without holding the whole file in memory.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "platform/graphics/Rect.h"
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

// width * height words of the part kept, row 0 on top, rows contiguous; bytes B,G,R,A in memory. A
// picture 0 pixels wide or high, or an empty part, comes out as 0 x 0 with no buffer.
struct Image {
    std::int32_t width = 0;
    std::int32_t height = 0;
    StoredFormat format = StoredFormat::bits24;
    PixelBuffer pixels;
    // Where the pixels lie in the whole picture, and the whole picture's size.
    graphics::PartOf part;
};

struct DecodeResult {
    Image image;
    std::string error;  // empty on success; otherwise which field held which value
    bool ok() const noexcept { return error.empty(); }
};

inline constexpr std::uint64_t kMaxPictureBytes = std::uint64_t{1} << 31;

// The files a decode reads: BMP only (the window's pictures), or also whole PNG and JPEG files
// (keyblend-compose's), told apart by their first bytes, never by their names.
enum class Inputs { bmp, bmp_png_jpeg };

// What a file was taken to be from its first bytes, refused or not.
enum class FileKind { bmp, png, jpeg };

// What libjpeg and libpng may allocate beside a picture of `picture_bytes` at 32 bits: a fifth of it and
// 48 MiB more, or a sixteenth of the cap in place of the 48 MiB under a cap below 768 MiB (fuzzing).
std::uint64_t library_memory_limit(std::uint64_t picture_bytes, std::uint64_t max_picture_bytes = kMaxPictureBytes);

struct Layout;
struct KeptPixels;

// A BMP picture as its file stores it: the headers read and checked once, every size checked in 64 bits
// before anything is allocated (a picture whose 32-bit form would exceed `max_picture_bytes`, 2 GiB
// unless a fuzzer wants less, is refused). Then the picture, or any part of it, is decoded from it, or
// its rows read a band at a time when they are stored apart, without reading the headers again.
// With Inputs::bmp_png_jpeg a PNG or JPEG file is read the same way, as the one stream of a BMP file
// would be, its size from its own header: a JPEG's as it is shown upright (its EXIF orientation).
class StoredPicture {
public:
    // `source` must outlive this. ok() is false, and error() says which field held which value, where
    // the headers are refused.
    explicit StoredPicture(Source& source, std::uint64_t max_picture_bytes = kMaxPictureBytes,
                           Inputs inputs = Inputs::bmp);
    ~StoredPicture();
    StoredPicture(const StoredPicture&) = delete;
    StoredPicture& operator=(const StoredPicture&) = delete;

    bool ok() const noexcept { return error_.empty(); }
    const std::string& error() const noexcept { return error_; }
    std::uint64_t width() const noexcept;
    std::uint64_t height() const noexcept;
    // False for rows that are coded (RLE, Huffman, an embedded stream), which only decode() reads.
    bool rows_apart() const noexcept;
    StoredFormat format() const noexcept;
    // What the first bytes said the file is.
    FileKind kind() const noexcept { return kind_; }

    // Decodes the picture (ok() true), checking all of it, and keeps only `part` of it, clipped to the
    // picture (its whole size is the picture's, whatever `part` says). Uncompressed rows outside the
    // part are not read at all.
    DecodeResult decode(const graphics::PartOf& part) const;
    DecodeResult decode() const;
    // Decodes the picture, checking all of it, keeping only what it gives of itself stretched over
    // `width` x `height` with nearest sampling: on an axis where it is larger, the columns or rows
    // sampled, through a row of scratch at most whatever the coding. The image's part is then all of
    // what it holds: laid over a picture of that size, it gives what the whole picture gives.
    DecodeResult decode_sampled(std::uint64_t width, std::uint64_t height) const;

    // Rows [top, top + count) of the picture (within it, rows_apart() true), row `top` first, into `pixels`:
    // width() words a row, contiguous, the words decode() gives for them. Only those rows are read.
    // The Source's own exceptions pass through.
    void read(std::uint64_t top, std::uint64_t count, std::uint32_t* pixels) const;

private:
    DecodeResult decode_kept(const KeptPixels& kept) const;

    Source& source_;
    std::uint64_t max_picture_bytes_;
    FileKind kind_;
    std::unique_ptr<Layout> layout_;
    std::string error_;
};

// How much of a BMP file its picture needs, as its headers say: `bytes` from the file's start, to the end
// of its uncompressed rows or its embedded stream; a code stream (RLE, Huffman) says where it ends only as
// it is read, so it needs the file to its end; headers that are refused need nothing more.
struct Extent {
    enum class Kind { refused, to_the_end, bytes } kind = Kind::refused;
    std::uint64_t bytes = 0;
};
// `source` may claim more bytes than it holds yet (a stream whose length is known only once it ends):
// the extent is then the most the picture could need, whatever the file's true length.
Extent extent(Source& source, std::uint64_t max_picture_bytes = kMaxPictureBytes);

// What the first bytes of a file say it is, among `inputs`: a PNG signature or a JPEG's start of image
// (FF D8 FF); anything else is taken for a BMP file.
inline constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
inline constexpr std::uint8_t kJpegStart[] = {0xFF, 0xD8, 0xFF};
FileKind kind_of(std::span<const std::uint8_t> first_bytes, Inputs inputs);

// Reads a whole BMP file from `source`: a StoredPicture decoded whole, or the reason its headers were
// refused.
DecodeResult decode(Source& source, std::uint64_t max_picture_bytes = kMaxPictureBytes, Inputs inputs = Inputs::bmp);

}  // namespace bmp
