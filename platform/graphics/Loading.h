#pragma once
// What TBitmap and BitmapRows share to load a file: the decoder fed from the open file, and the name of
// the format it stored its pixels in.

#include <cstdint>
#include <span>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/bmp/BmpDecoder.h"
#include "platform/system/FileStream.h"

namespace graphics {

// Feeds the decoder from an open file: it reads the headers first, then only what they declare.
class FileSource final : public bmp::Source {
public:
    explicit FileSource(const sys::FileStream& file) : file_(file) {}
    std::uint64_t size() const override { return file_.size(); }
    void read(std::uint64_t offset, std::span<std::uint8_t> out) override { file_.read_at(offset, out); }

private:
    const sys::FileStream& file_;
};

inline TPixelFormat pixel_format(bmp::StoredFormat format) {
    switch (format) {
        case bmp::StoredFormat::bits1: return pf1bit;
        case bmp::StoredFormat::bits4: return pf4bit;
        case bmp::StoredFormat::bits8: return pf8bit;
        case bmp::StoredFormat::bits15: return pf15bit;
        case bmp::StoredFormat::bits16: return pf16bit;
        case bmp::StoredFormat::bits24: return pf24bit;
        case bmp::StoredFormat::bits32: return pf32bit;
        case bmp::StoredFormat::bits2:
        case bmp::StoredFormat::bits64:
        case bmp::StoredFormat::jpeg:
        case bmp::StoredFormat::png: return pfCustom;  // formats the platform has no name for
    }
    return pfCustom;
}

}  // namespace graphics
