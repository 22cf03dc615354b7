#pragma once
// The program relies on this for its pictures: TBitmap and the TCanvas that paints them.
// TBitmap reads a BMP file and exposes its 32-bit rows; a canvas paints onto a bitmap or a window.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/graphics/Rect.h"

namespace graphics {

// A 32-bit pixel surface: `height` rows of `width` words, row 0 on top, rows contiguous and
// stride_bytes apart. Each word is B,G,R,A in memory. A device-context handle names one.
struct Surface {
    std::uint32_t* bits = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::ptrdiff_t stride_bytes = 0;
};

class BitmapFile;

}  // namespace graphics

using HDC = graphics::Surface*;

namespace bmp {
struct DecodeResult;
}

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

class TBitmap;

// A drawing surface. A bitmap's canvas names the bitmap's pixels; a window's canvas paints on screen
// and has no pixel surface (its Handle is null).
class TCanvas {
public:
    virtual ~TCanvas() = default;
    virtual HDC Handle() = 0;
    // Paints `picture` with its top-left corner at x, y, at its own size, as an opaque copy.
    virtual void Draw(int x, int y, TBitmap* picture) = 0;
};

class TBitmap {
public:
    TBitmap();  // an empty picture, 0 x 0
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    // Reads a BMP file. Raises EFOpenError when it cannot be opened, EInvalidGraphic when it is not
    // a valid bitmap, EReadError when it ends early while being read. On error the picture is unchanged.
    void LoadFromFile(const std::string& file_name);
    // Reads a BMP file held in memory (a resource carried by the program); raises EInvalidGraphic as
    // LoadFromFile does.
    void LoadFromMemory(std::span<const std::uint8_t> bytes);

    // Reads a BMP file already opened (whatever its storage) as LoadFromFile does, checking all of it,
    // but keeps only `part` of the picture (clipped to it): the bitmap is then that part, Part() says
    // where it lies, and uncompressed rows outside it are not read at all. Errors name the file.
    void LoadFromFile(graphics::BitmapFile& opened, const graphics::PartOf& part);
    void LoadFromFile(graphics::BitmapFile& opened);
    // Reads the picture as a stretch over `width` x `height` samples it (nearest, at pixel centres):
    // along an axis where it is larger than that, only the columns or rows the stretch takes, in order,
    // so that it holds no more than the stretch's own size; along any other, all of them. Scaled over
    // `width` x `height`, it gives what the whole picture gives. Of a file whose rows are stored apart,
    // only the rows taken are read; a stream that must be read whole passes through one row of scratch.
    // Part() is then all of what it holds.
    void LoadSampled(graphics::BitmapFile& opened, int width, int height);
    // Reads the whole picture from a file whose rows are stored apart (RowsApart), as LoadFromFile
    // gives it, band after band on all processors. `each_band` runs on the thread that read a band as
    // soon as its rows are in place, with those rows and the first one's index, while they are still in
    // the cache: for work done on the rows as they arrive. It may run on several threads at once. On
    // error the picture is unchanged.
    using BandRead = std::function<void(const graphics::Surface& band, int top)>;
    void LoadFromRows(graphics::BitmapFile& rows, const BandRead& each_band);
    // Where the pixels lie in the whole picture the file holds, and its size: all of it after a plain
    // load.
    graphics::PartOf Part() const noexcept;

    // The format the file was stored with (pfDevice for an empty picture).
    TPixelFormat PixelFormat() const noexcept;
    // Only pf32bit is offered: brings the picture to 32 bits per pixel.
    void SetPixelFormat(TPixelFormat format);

    int Width() const noexcept;
    int Height() const noexcept;

    // Address of the first pixel of `row`, counted from the top. The row's pixels are contiguous
    // 32-bit words, left to right, bytes blue, green, red, fourth byte. Raises on a row out of range.
    void* ScanLine(int row);

    TCanvas* Canvas();

private:
    struct State;
    void adopt(bmp::DecodeResult& decoded);
    std::unique_ptr<State> state_;
};
