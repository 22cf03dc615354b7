#include "platform/graphics/AlphaBlend.h"

#include <pixman.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/KeyedOver.h"
#include "platform/graphics/NearestSampling.h"
#include "platform/graphics/Rect.h"
#include "platform/graphics/SurfaceRows.h"
#include "platform/system/Parallel.h"
#include "platform/system/SysUtils.h"

namespace {

// pixman refuses (silently, drawing nothing) any composite whose extents come near 2^15 in either
// direction, so the work is cut into tiles well inside that range.
constexpr std::int64_t kMaxTileSide = 16384;
// The blend is spread over threads in bands of at least this many destination bytes each.
constexpr std::int64_t kBandBytes = std::int64_t{2} << 20;
// Scaled tiles are gathered into a buffer of about this many pixels, small enough to stay in cache.
constexpr std::int64_t kGatherPixels = 16384;

using graphics::pixel_at;
using graphics::Rect;
using graphics::Sampling;
using graphics::Surface;

bool rect_inside(const Rect& r, const Surface& s) { return graphics::contains({0, 0, s.width, s.height}, r); }

// A handle must name a surface whose rows really hold `width` words each.
bool surface_usable(const Surface& s) {
    return s.bits != nullptr && s.width > 0 && s.height > 0 && s.stride_bytes > 0 && s.stride_bytes % 4 == 0 &&
           s.stride_bytes / 4 >= s.width;
}

struct ImageDeleter {
    void operator()(pixman_image_t* image) const noexcept { pixman_image_unref(image); }
};
using Image = std::unique_ptr<pixman_image_t, ImageDeleter>;

// A pixman view of `w` x `h` pixels starting at `first`, rows `stride_bytes` apart; no copy.
Image view(std::uint32_t* first, std::int64_t w, std::int64_t h, std::ptrdiff_t stride_bytes) {
    // A single row needs no real stride, and pixman's stride is an int.
    const std::ptrdiff_t stride = h == 1 ? static_cast<std::ptrdiff_t>(w * 4) : stride_bytes;
    return Image(pixman_image_create_bits(PIXMAN_a8r8g8b8, static_cast<int>(w), static_cast<int>(h), first,
                                          static_cast<int>(stride)));
}

// OVER of `src` onto `dst`, both w x h: per byte, result = S + D * (255 - alpha(S)) / 255, rounded to
// nearest and saturated.
bool composite_over(pixman_image_t* src, pixman_image_t* dst, std::int64_t w, std::int64_t h) {
    if (src == nullptr || dst == nullptr) return false;
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, static_cast<int32_t>(w),
                             static_cast<int32_t>(h));
    return true;
}

// Same size: tiles straight from the source's own pixels. Only `part` of d is done (columns and rows
// counted from d's corner).
bool blend_unscaled(const Surface& dst, const Rect& d, const Surface& src, const Sampling& sampling, std::int64_t band,
                    const Rect& part) {
    for (std::int64_t ty = part.y; ty < part.y + part.h; ty += band) {
        const std::int64_t th = std::min(band, part.y + part.h - ty);
        for (std::int64_t tx = part.x; tx < part.x + part.w; tx += kMaxTileSide) {
            const std::int64_t tw = std::min(kMaxTileSide, part.x + part.w - tx);
            const Image si =
                view(pixel_at(src, sampling.x.source(tx), sampling.y.source(ty)), tw, th, src.stride_bytes);
            const Image di = view(pixel_at(dst, d.x + tx, d.y + ty), tw, th, dst.stride_bytes);
            if (!composite_over(si.get(), di.get(), tw, th)) return false;
        }
    }
    return true;
}

// Different sizes: each tile's source pixels are gathered by the exact sampling rule into a small
// buffer, which is then laid over the destination. pixman's own scaling steps in 16.16 fixed point and
// picks a neighbouring pixel for some sizes; gathering keeps the sampling exact at every size. Only
// `part` of d is done.
bool blend_scaled(const Surface& dst, const Rect& d, const Surface& src, const Sampling& sampling,
                  std::int64_t band_limit, const Rect& part) {
    const std::int64_t tile_w = std::min(kMaxTileSide, part.w);
    const std::int64_t band = std::clamp<std::int64_t>(kGatherPixels / tile_w, 1, band_limit);
    std::vector<std::uint32_t> buffer(static_cast<std::size_t>(tile_w * band));
    std::vector<std::int64_t> columns(static_cast<std::size_t>(tile_w));

    for (std::int64_t tx = part.x; tx < part.x + part.w; tx += tile_w) {
        const std::int64_t tw = std::min(tile_w, part.x + part.w - tx);
        for (std::int64_t i = 0; i < tw; ++i) {
            columns[static_cast<std::size_t>(i)] = sampling.x.source(tx + i);
        }
        for (std::int64_t ty = part.y; ty < part.y + part.h; ty += band) {
            const std::int64_t th = std::min(band, part.y + part.h - ty);
            std::int64_t previous_row = -1;
            for (std::int64_t j = 0; j < th; ++j) {
                std::uint32_t* out = buffer.data() + j * tw;
                const std::int64_t row = sampling.y.source(ty + j);
                if (row == previous_row) {
                    std::copy_n(out - tw, tw, out);
                    continue;
                }
                const std::uint32_t* in = pixel_at(src, 0, row);
                for (std::int64_t i = 0; i < tw; ++i) out[i] = in[columns[static_cast<std::size_t>(i)]];
                previous_row = row;
            }
            const Image si = view(buffer.data(), tw, th, static_cast<std::ptrdiff_t>(tw * 4));
            const Image di = view(pixel_at(dst, d.x + tx, d.y + ty), tw, th, dst.stride_bytes);
            if (!composite_over(si.get(), di.get(), tw, th)) return false;
        }
    }
    return true;
}

constexpr std::uint32_t kDone = 0;

// Rectangle `d` of `destination`, each pixel OVER the source pixel `sampling` gives it, on all cores.
// Everything is checked; returns kDone, or the platform's code for why not.
std::uint32_t blend_sampled(const Surface& destination, const Rect& d, const Surface& source,
                            const Sampling& sampling) {
    // Several rows per pixman call only while the row distance fits pixman's int stride.
    const bool strides_fit = destination.stride_bytes <= INT_MAX && source.stride_bytes <= INT_MAX;
    const std::int64_t band_limit = strides_fit ? kMaxTileSide : 1;

    const auto general = [&](const Rect& part) {
        return sampling.scaled() ? blend_scaled(destination, d, source, sampling, band_limit, part)
                                 : blend_unscaled(destination, d, source, sampling, band_limit, part);
    };
    // A keyed source (each pixel zero or opaque) needs neither pixman nor a read of the destination;
    // whatever else it holds comes back to the general blend. Bands of destination rows go to threads.
    std::atomic<bool> done{true};
    const std::int64_t band_rows = std::max<std::int64_t>(1, kBandBytes / std::max<std::int64_t>(d.w * 4, 1));
    sys::split_bands(d.h, band_rows, [&](std::int64_t first, std::int64_t end) {
        if (!graphics::keyed_over(destination, d, source, sampling, first, end, general)) done = false;
    });
    // pixman only fails to allocate its small image records.
    return done ? kDone : ERROR_NOT_ENOUGH_MEMORY;
}

// Whether `part` (its corner and size, then the whole's size) lies inside a whole with pixels.
bool placed_inside(const graphics::PartOf& part) {
    return part.whole_width > 0 && part.whole_height > 0 &&
           graphics::contains({0, 0, part.whole_width, part.whole_height}, {part.x, part.y, part.width, part.height});
}

}  // namespace

std::uint32_t graphics::blend_part(const Surface& destination, const PartOf& dest_part, const Surface& source,
                                   const PartOf& src_part) {
    if (!surface_usable(destination) || !surface_usable(source)) return ERROR_INVALID_HANDLE;
    if (dest_part.width != destination.width || dest_part.height != destination.height ||
        src_part.width != source.width || src_part.height != source.height || !placed_inside(dest_part) ||
        !placed_inside(src_part) || destination.bits == source.bits) {
        return ERROR_INVALID_PARAMETER;
    }
    const Sampling sampling = graphics::sampling_between(dest_part, src_part);
    // Every source pixel the part samples must be in the source's part (sampling only grows with i).
    const Rect sampled{sampling.x.source(0), sampling.y.source(0),
                       sampling.x.source(dest_part.width - 1) - sampling.x.source(0) + 1,
                       sampling.y.source(dest_part.height - 1) - sampling.y.source(0) + 1};
    if (!rect_inside(sampled, source)) return ERROR_INVALID_PARAMETER;
    return blend_sampled(destination, {0, 0, destination.width, destination.height}, source, sampling);
}

namespace {

// AlphaBlend's work; returns kDone, or the platform's code for why it failed.
std::uint32_t alpha_blend(HDC destination, int x_dest, int y_dest, int width_dest, int height_dest, HDC source,
                          int x_src, int y_src, int width_src, int height_src, BLENDFUNCTION blend) {
    if (destination == nullptr || source == nullptr) return ERROR_INVALID_HANDLE;
    if (destination->width < 0 || destination->height < 0 || source->width < 0 || source->height < 0) {
        return ERROR_INVALID_HANDLE;
    }
    // Only the per-pixel-alpha blend at full strength is offered; anything else fails rather than
    // being approximated.
    if (blend.BlendOp != AC_SRC_OVER || blend.BlendFlags != 0 || blend.SourceConstantAlpha != 255 ||
        blend.AlphaFormat != AC_SRC_ALPHA) {
        return ERROR_INVALID_PARAMETER;
    }
    const Rect d{x_dest, y_dest, width_dest, height_dest};
    const Rect s{x_src, y_src, width_src, height_src};
    if (!rect_inside(d, *destination) || !rect_inside(s, *source)) return ERROR_INVALID_PARAMETER;
    if (!surface_usable(*destination) || !surface_usable(*source)) return ERROR_INVALID_HANDLE;
    // Reading pixels that the same call has already written would make the result depend on the order
    // of the work.
    if (destination->bits == source->bits && graphics::overlap(d, s)) return ERROR_INVALID_PARAMETER;

    return blend_sampled(*destination, d, *source, {{0, d.w, s.w, s.x}, {0, d.h, s.h, s.y}});
}

}  // namespace

int AlphaBlend(HDC destination, int x_dest, int y_dest, int width_dest, int height_dest, HDC source, int x_src,
               int y_src, int width_src, int height_src, BLENDFUNCTION blend) {
    const std::uint32_t error = alpha_blend(destination, x_dest, y_dest, width_dest, height_dest, source, x_src, y_src,
                                            width_src, height_src, blend);
    if (error == kDone) return 1;
    SetLastError(error);
    return 0;
}
