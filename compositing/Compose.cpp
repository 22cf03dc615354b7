#include "compositing/Compose.h"

#include <algorithm>
#include <future>
#include <limits>
#include <memory>
#include <system_error>

#include "compositing/BlendParameters.h"
#include "compositing/Keying.h"
#include "platform/graphics/AlphaBlend.h"
#include "platform/graphics/NearestSampling.h"
#include "platform/system/Parallel.h"
#include "platform/system/PixelPool.h"
#include "platform/system/SysUtils.h"

namespace {}  // namespace

bool compose(const std::string& background_file, const std::string& overlay_file, TBitmap& background,
             const ComposeWatcher& watcher) {
    constexpr std::int64_t kAll = std::numeric_limits<std::int32_t>::max();  // a picture is never larger
    return compose_region(background_file, overlay_file, background, {0, 0, kAll, kAll}, watcher);
}

bool compose_region(const std::string& background_file, const std::string& overlay_file, TBitmap& background,
                    const graphics::Rect& region, const ComposeWatcher& watcher) {
    const auto done = [&](ComposeStep step) {
        if (watcher) watcher(step);
    };
    background.LoadFromFile(background_file, [&](int width, int height) {
        return graphics::PartOf{region.x, region.y, region.w, region.h, width, height};
    });
    done(ComposeStep::load_background);
    const graphics::PartOf shown = background.Part();
    TBitmap overlay;
    overlay.LoadFromFile(overlay_file, [&](int width, int height) {
        // The overlay's pixels that the stretch samples for the shown part, and no others.
        if (shown.width <= 0 || shown.height <= 0) return graphics::PartOf{0, 0, 0, 0, width, height};
        const graphics::SampledAxis x{shown.x, shown.whole_width, width, 0}, y{shown.y, shown.whole_height, height, 0};
        const std::int64_t left = x.source(0), top = y.source(0);
        return graphics::PartOf{
            left, top, x.source(shown.width - 1) + 1 - left, y.source(shown.height - 1) + 1 - top, width, height};
    });
    done(ComposeStep::load_overlay);
    background.SetPixelFormat(pf32bit);
    overlay.SetPixelFormat(pf32bit);
    done(ComposeStep::convert);
    key_overlay(overlay);
    done(ComposeStep::key);
    bool blended = true;
    if (shown.whole_width == 0 || shown.whole_height == 0 || overlay.Part().whole_width == 0 ||
        overlay.Part().whole_height == 0) {
        // An empty picture fails as the whole blend fails for it.
        SetLastError(ERROR_INVALID_PARAMETER);
        blended = false;
    } else if (shown.width > 0 && shown.height > 0) {
        blended =
            graphics::blend_part(background.Canvas()->Handle(), shown, overlay.Canvas()->Handle(), overlay.Part()) != 0;
    }
    done(ComposeStep::blend);
    return blended;
}

namespace {

// How many bands of rows a picture is composed in, of equal height give or take a row. A band holds at
// least 2 MiB of pixels for each processor, so that it splits over them. Each is also larger than the
// pictures the pixel pool leaves to malloc: a band then takes the block the one before it gave back,
// already in memory, where fresh memory for every band would cost a page fault each 4 KiB.
std::int64_t band_count(const graphics::FileOutline& outline) {
    constexpr std::int64_t kBandBytesEach = std::int64_t{2} << 20;
    const std::int64_t bytes = std::max<std::int64_t>(kBandBytesEach * sys::worker_count(),
                                                      static_cast<std::int64_t>(sys::kSmallPictureBytes) + 1);
    const std::int64_t row_bytes = std::max(std::int64_t{outline.width} * 4, std::int64_t{1});
    const std::int64_t least_rows = (bytes + row_bytes - 1) / row_bytes;
    return std::max<std::int64_t>(1, outline.height / least_rows);
}

// The first row of band `b` of `bands`; the band ends where band b + 1 starts.
std::int64_t band_top(std::int64_t b, std::int64_t bands, std::int64_t height) { return b * height / bands; }

}  // namespace

std::uint64_t band_bytes(const graphics::FileOutline& outline) {
    const std::int64_t bands = band_count(outline);
    const std::int64_t rows = (outline.height + bands - 1) / bands;
    return static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(outline.width) * 4;
}

BandsEnd compose_bands(const std::string& background_file, const graphics::FileOutline& outline,
                       graphics::Surface overlay, BandOrder order, const std::function<bool(TBitmap& band)>& sink) {
    const std::int64_t width = outline.width, height = outline.height;
    const graphics::PartOf overlay_part{0, 0, overlay.width, overlay.height, overlay.width, overlay.height};
    const std::int64_t bands = band_count(outline);
    // Band i in the order asked for, read and laid over with splits of `threads`; no band when the blend
    // fails, whose code comes back with it (the code is kept per thread).
    struct Composed {
        std::unique_ptr<TBitmap> band;
        std::uint32_t error = 0;
    };
    const auto compose_band = [&](std::int64_t i, int threads) {
        const sys::ThreadShare shared(threads);
        const std::int64_t b = order == BandOrder::top_first ? i : bands - 1 - i;
        const std::int64_t top = band_top(b, bands, height), rows = band_top(b + 1, bands, height) - top;
        auto band = std::make_unique<TBitmap>();
        band->LoadFromFile(background_file, [&](int whole_width, int whole_height) {
            return graphics::PartOf{0, top, width, rows, whole_width, whole_height};
        });
        // A file changed since its outline was read no longer holds the picture being written.
        if (band->Part().whole_width != width || band->Part().whole_height != height) throw EReadError();
        band->SetPixelFormat(pf32bit);
        if (graphics::blend_part(band->Canvas()->Handle(), band->Part(), &overlay, overlay_part) == 0) {
            return Composed{nullptr, GetLastError()};
        }
        return Composed{std::move(band), 0};
    };
    // With processors to spare, the next band is composed on a thread of its own while this one is
    // handed over, so the sink's work (PNG's compression) runs beside the reading and the blend. The
    // first band has nothing to run beside: it is composed here, on all of them.
    const int threads = sys::threads_here();
    const auto start = [&](std::int64_t i) {
        if (threads > 1 && i > 0) {
            try {
                return std::async(std::launch::async, compose_band, i, threads - 1);
            } catch (const std::system_error&) {  // no thread: the band is composed when it is wanted
            }
        }
        return std::async(std::launch::deferred, compose_band, i, threads);
    };
    std::future<Composed> next = start(0);
    for (std::int64_t i = 0; i < bands; ++i) {
        Composed current = next.get();
        if (i + 1 < bands && current.band) next = start(i + 1);
        if (!current.band) {
            SetLastError(current.error);
            return BandsEnd::blend_failed;
        }
        if (!sink(*current.band)) return BandsEnd::stopped;
    }
    return BandsEnd::done;
}

graphics::Surface prepare_overlay(TBitmap& overlay) {
    overlay.SetPixelFormat(pf32bit);
    key_overlay(overlay);
    return *overlay.Canvas()->Handle();
}

bool lay_over(TBitmap& background, graphics::Surface overlay) {
    background.SetPixelFormat(pf32bit);
    return AlphaBlend(background.Canvas()->Handle(), 0, 0, background.Width(), background.Height(), &overlay, 0, 0,
                      overlay.width, overlay.height, kOverlayBlend) != 0;
}
