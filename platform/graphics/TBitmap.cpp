#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/graphics/BitmapFile.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/Rect.h"
#include "platform/graphics/bmp/BmpDecoder.h"
#include "platform/system/Parallel.h"
#include "platform/system/PixelPool.h"
#include "platform/system/SysUtils.h"

namespace {

// The rows LoadFromRows reads at a time: about this many bytes of pixels, which the processor's caches
// hold until the band is done with. Smaller bands cost more than they save: the blend works out its
// sampled columns again for each.
constexpr std::int64_t kBandReadBytes = std::int64_t{2} << 20;
// Each processor takes at least this many bytes of the picture, as the decoder's splits do.
constexpr std::int64_t kBytesEachThread = std::int64_t{2} << 20;

// A bitmap's canvas: its handle describes the bitmap's current pixels.
class BitmapCanvas final : public TCanvas {
public:
    explicit BitmapCanvas(TBitmap& owner) : owner_(owner) {}

    HDC Handle() override {
        const int width = owner_.Width();
        const int height = owner_.Height();
        surface_.bits = height > 0 ? static_cast<std::uint32_t*>(owner_.ScanLine(0)) : nullptr;
        surface_.width = width;
        surface_.height = height;
        surface_.stride_bytes = static_cast<std::ptrdiff_t>(width) * 4;
        return &surface_;
    }

    void Draw(int x, int y, TBitmap* picture) override {
        if (picture == nullptr) return;
        const graphics::Rect shown = graphics::intersection({x, y, picture->Width(), picture->Height()},
                                                            {0, 0, owner_.Width(), owner_.Height()});
        if (shown.empty()) return;
        const auto count = static_cast<std::size_t>(shown.w);
        std::vector<std::uint32_t> row;  // a bitmap drawn onto itself may overlap its own rows
        if (picture == &owner_) row.resize(count);
        // Rows are copied bottom first when moving down, so an overlapping source is read before it is written.
        const bool upward = picture == &owner_ && y > 0;
        for (std::int64_t i = 0; i < shown.h; ++i) {
            const std::int64_t dest_y = upward ? shown.bottom() - 1 - i : shown.y + i;
            const auto* src =
                static_cast<const std::uint32_t*>(picture->ScanLine(static_cast<int>(dest_y - y))) + (shown.x - x);
            auto* dst = static_cast<std::uint32_t*>(owner_.ScanLine(static_cast<int>(dest_y))) + shown.x;
            if (row.empty()) {
                std::memcpy(dst, src, count * 4);
            } else {
                std::memcpy(row.data(), src, count * 4);
                std::memcpy(dst, row.data(), count * 4);
            }
        }
    }

private:
    TBitmap& owner_;
    graphics::Surface surface_;
};

}  // namespace

struct TBitmap::State {
    explicit State(TBitmap& owner) : canvas(owner) {}

    sys::PixelBuffer pixels;
    int width = 0;
    int height = 0;
    graphics::PartOf part;
    TPixelFormat format = pfDevice;
    BitmapCanvas canvas;
};

TBitmap::TBitmap() : state_(std::make_unique<State>(*this)) {}

TBitmap::~TBitmap() = default;

void TBitmap::LoadFromFile(const std::string& file_name) {
    graphics::BitmapFile file(file_name);
    LoadFromFile(file);
}

void TBitmap::LoadFromMemory(std::span<const std::uint8_t> bytes) {
    bmp::MemorySource source(bytes);
    bmp::DecodeResult result = bmp::decode(source);
    if (!result.ok()) throw EInvalidGraphic(std::move(result.error));
    adopt(result);
}

void TBitmap::LoadFromFile(graphics::BitmapFile& opened, const graphics::PartOf& part) {
    bmp::DecodeResult result = opened.Decode(part);
    adopt(result);
}

void TBitmap::LoadFromFile(graphics::BitmapFile& opened) {
    LoadFromFile(opened, graphics::whole(opened.Width(), opened.Height()));
}

void TBitmap::adopt(bmp::DecodeResult& decoded) {
    // Only now, with the whole picture read, is the old one replaced.
    bmp::Image& image = decoded.image;
    state_->pixels = std::move(image.pixels);
    state_->width = image.width;
    state_->height = image.height;
    state_->part = image.part;
    state_->format = graphics::pixel_format(image.format);
}

void TBitmap::LoadFromRows(graphics::BitmapFile& rows, const BandRead& each_band) {
    const int width = rows.Width(), height = rows.Height();
    sys::PixelBuffer pixels = rows.ForThisFile([&] {
        return sys::allocate_pixels(static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height), false);
    });
    const std::int64_t row_bytes = std::max<std::int64_t>(std::int64_t{width} * 4, 1);
    const std::int64_t band_rows = std::max<std::int64_t>(1, kBandReadBytes / row_bytes);
    sys::split_bands(height, std::max<std::int64_t>(1, kBytesEachThread / row_bytes),
                     [&](std::int64_t first, std::int64_t end) {
                         for (std::int64_t top = first; top < end; top += band_rows) {
                             const auto count = static_cast<std::int32_t>(std::min(band_rows, end - top));
                             const graphics::Surface band{pixels.get() + top * width, width, count,
                                                          static_cast<std::ptrdiff_t>(row_bytes)};
                             rows.Read(static_cast<int>(top), band);
                             if (each_band) each_band(band, static_cast<int>(top));
                         }
                     });
    rows.CheckUnchanged();
    state_->pixels = std::move(pixels);
    state_->width = width;
    state_->height = height;
    state_->part = graphics::whole(width, height);
    state_->format = rows.PixelFormat();
}

void TBitmap::LoadSampled(graphics::BitmapFile& opened, int width, int height) {
    bmp::DecodeResult result = opened.DecodeSampled(width, height);
    adopt(result);
}

graphics::PartOf TBitmap::Part() const noexcept { return state_->part; }

TPixelFormat TBitmap::PixelFormat() const noexcept { return state_->format; }

void TBitmap::SetPixelFormat(TPixelFormat format) {
    // Pixels are held as 32-bit words from the start, with the fourth byte already as 32 bits
    // require it, so the conversion only changes what is reported.
    if (format != pf32bit) {
        throw EInvalidGraphicOperation("Pixel format not supported: only pf32bit can be set");
    }
    state_->format = pf32bit;
}

int TBitmap::Width() const noexcept { return state_->width; }

int TBitmap::Height() const noexcept { return state_->height; }

void* TBitmap::ScanLine(int row) {
    if (row < 0 || row >= state_->height) throw EInvalidGraphicOperation("Scan line index out of range");
    return state_->pixels.get() + static_cast<std::size_t>(row) * static_cast<std::size_t>(state_->width);
}

TCanvas* TBitmap::Canvas() { return &state_->canvas; }
