#pragma once
// A BMP file read a band of rows at a time, into memory the caller keeps: for a composition worked out
// band by band, where each band's memory serves the next and the file is opened and checked once.

#include <memory>
#include <string>

#include "platform/graphics/Graphics.h"

namespace graphics {

class BitmapRows {
public:
    // Opens `file_name` and reads and checks its headers as TBitmap::LoadFromFile does, raising as it
    // does (EFOpenError, EInvalidGraphic). The file stays open, so a band always comes from this file.
    explicit BitmapRows(const std::string& file_name);
    ~BitmapRows();
    BitmapRows(const BitmapRows&) = delete;
    BitmapRows& operator=(const BitmapRows&) = delete;

    int Width() const noexcept;
    int Height() const noexcept;
    // Whether the rows are stored apart (uncompressed): only such rows are read band by band.
    bool RowsApart() const noexcept;
    // The format the file stores its pixels in, as TBitmap::PixelFormat names it after a load.
    TPixelFormat PixelFormat() const noexcept;

    // Rows [top, top + band.height) of the picture (within it; RowsApart()) into `band`, whose width is
    // the picture's and whose rows are contiguous: the pixels TBitmap::LoadFromFile gives for them. Only
    // those rows are read. Raises EReadError when the file no longer holds them.
    void Read(int top, const Surface& band);

    // The open file as the decoder reads it, for a load of the whole file from it
    // (TBitmap::LoadFromFile with an opened file).
    bmp::Source& DecoderSource() noexcept;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace graphics
