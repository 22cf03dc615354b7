#pragma once
// A BMP picture opened once and used all the way: the file held open and its headers read and checked
// when it is opened, then the whole picture or a part of it decoded from it (TBitmap::LoadFromFile), or
// its rows read a band at a time into memory the caller keeps. Nothing opens the file by name again or
// reads its headers twice, so every use sees the same file.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Rect.h"

namespace bmp {
enum class StoredFormat;
struct DecodeResult;
}  // namespace bmp

namespace graphics {

// The files a BitmapFile opens: BMP files only (the window's), or PNG and JPEG files too
// (keyblend-compose's), told apart by their first bytes whatever their names. A PNG or JPEG file is then
// read as the stream a BMP file embeds is, a JPEG upright as its EXIF orientation says; a refused one
// raises EInvalidGraphic with "PNG image is not valid" or "JPEG image is not valid".
enum class Formats { bmp, bmp_png_jpeg };

class BitmapFile {
public:
    // Opens `file_name` and reads and checks its headers, raising as TBitmap::LoadFromFile does
    // (EFOpenError, EInvalidGraphic), the error naming the file.
    explicit BitmapFile(const std::string& file_name, Formats formats = Formats::bmp);
    // A picture whose bytes are already in memory, called `name` in errors.
    BitmapFile(std::string name, std::vector<std::uint8_t> bytes, Formats formats = Formats::bmp);
    // A picture read from a stream (standard input), called `name` in errors: its headers are checked
    // as they arrive, so what is no BMP is refused after its first bytes, and then only what they say
    // the picture needs is read; the rest of the stream is not the picture and is left unread. A code
    // stream (RLE, Huffman), a PNG or a JPEG file is read to its end, up to 2 GiB.
    static std::unique_ptr<BitmapFile> FromStream(std::string name, int fd, Formats formats = Formats::bmp);
    ~BitmapFile();
    BitmapFile(const BitmapFile&) = delete;
    BitmapFile& operator=(const BitmapFile&) = delete;

    const std::string& FileName() const noexcept;
    int Width() const noexcept;
    int Height() const noexcept;
    // Whether the rows are stored apart (uncompressed): only such rows are read band by band.
    bool RowsApart() const noexcept;
    // The format the file stores its pixels in, as TBitmap::PixelFormat names it after a load.
    TPixelFormat PixelFormat() const noexcept;

    // The picture decoded, all of it checked, keeping only `part` (clipped to the picture). Raises
    // EInvalidGraphic, EReadError (the file cut short meanwhile) or EOutOfMemory, naming the file.
    bmp::DecodeResult Decode(const PartOf& part);
    // The same, keeping only what the picture gives of itself stretched over `width` x `height` (see
    // bmp::StoredPicture::decode_sampled): its memory is bounded by that size, whatever its own.
    bmp::DecodeResult DecodeSampled(int width, int height);

    // Rows [top, top + band.height) of the picture (within it; RowsApart()) into `band`, whose width is
    // the picture's and whose rows are contiguous: the pixels Decode() gives for them. Only those rows
    // are read. Raises EReadError, naming the file, when the file no longer holds them.
    void Read(int top, const Surface& band);

    // Raises EReadError::Changed, naming the file, when the file has changed since it was opened (see
    // sys::FileStream::check_unchanged): for the end of a read of it, so that a picture is all of one
    // file as it was. Decode() checks by itself; who reads rows calls this after the last.
    void CheckUnchanged() const;

    // Runs `work`, a step of this picture's loading; an error that escapes it names this file, and a
    // failed allocation becomes EOutOfMemory for it.
    template <typename Work>
    decltype(auto) ForThisFile(Work&& work);

private:
    [[noreturn]] void name_current_error();
    // A decode's result, raising its refusal; the file checked unchanged once it was read.
    bmp::DecodeResult checked(bmp::DecodeResult result) const;

    struct State;
    static std::unique_ptr<State> opened(const std::string& file_name, Formats formats);
    [[noreturn]] void refuse() const;
    std::unique_ptr<State> state_;
};

template <typename Work>
decltype(auto) BitmapFile::ForThisFile(Work&& work) {
    try {
        return work();
    } catch (...) {
        name_current_error();
    }
}

// The platform's name for a format a file stores its pixels in.
TPixelFormat pixel_format(bmp::StoredFormat format);

}  // namespace graphics
