#include "compositing/Compose.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <limits>
#include <memory>
#include <system_error>

#include "compositing/BlendParameters.h"
#include "compositing/Keying.h"
#include "platform/graphics/AlphaBlend.h"
#include "platform/graphics/BitmapRows.h"
#include "platform/graphics/NearestSampling.h"
#include "platform/system/Parallel.h"
#include "platform/system/PixelPool.h"
#include "platform/system/SysUtils.h"

bool compose(const std::string& background_file, const std::string& overlay_file, TBitmap& background,
             const ComposeWatcher& watcher) {
    constexpr std::int64_t kAll = std::numeric_limits<std::int32_t>::max();  // a picture is never larger
    return compose_region(background_file, overlay_file, background, {0, 0, kAll, kAll}, watcher);
}

namespace {

// The overlay's part that the stretch samples for `shown` of the background, and no more.
TBitmap::PartFor sampled_for(const graphics::PartOf& shown) {
    return [shown](int width, int height) {
        if (shown.width <= 0 || shown.height <= 0) return graphics::PartOf{0, 0, 0, 0, width, height};
        const graphics::SampledAxis x{shown.x, shown.whole_width, width, 0}, y{shown.y, shown.whole_height, height, 0};
        const std::int64_t left = x.source(0), top = y.source(0);
        return graphics::PartOf{
            left, top, x.source(shown.width - 1) + 1 - left, y.source(shown.height - 1) + 1 - top, width, height};
    };
}

// An empty picture fails as the whole blend fails for it.
bool either_empty(const graphics::PartOf& background, const graphics::PartOf& overlay) {
    return background.whole_width == 0 || background.whole_height == 0 || overlay.whole_width == 0 ||
           overlay.whole_height == 0;
}

bool fail_empty() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
}

// Loads the overlay's part that `part` chooses, at 32 bits, and keys it. An uncompressed overlay of which
// every pixel is sampled is keyed band by band as it is read, while each band is in the cache.
void load_keyed_overlay(const std::string& overlay_file, const TBitmap::PartFor& part, TBitmap& overlay,
                        const std::function<void(ComposeStep)>& done) {
    graphics::BitmapRows rows(overlay_file);
    const graphics::PartOf sampled = part(rows.Width(), rows.Height());
    const bool all = sampled.x == 0 && sampled.y == 0 && sampled.width == rows.Width() &&
                     sampled.height == rows.Height() && sampled.width > 0 && sampled.height > 0;
    if (rows.RowsApart() && all) {
        overlay.LoadFromRows(rows, [](const graphics::Surface& band, int) {
            // A band's rows are contiguous: keyed as one row.
            key_overlay_row(band.bits, band.width * band.height);
        });
        done(ComposeStep::load_overlay);
        overlay.SetPixelFormat(pf32bit);
        done(ComposeStep::convert);
        done(ComposeStep::key);
        return;
    }
    overlay.LoadFromFile(rows, part);
    done(ComposeStep::load_overlay);
    overlay.SetPixelFormat(pf32bit);
    done(ComposeStep::convert);
    key_overlay(overlay);
    done(ComposeStep::key);
}

// The whole composition of a background whose rows lie apart: its headers are checked first, then the
// overlay is loaded and keyed, then the background is read band by band on all processors and each band
// is laid over while it is still in the cache. Every error comes as in compose_region's other path, in
// the same order: once the headers are checked, only reading the rows (a file cut short meanwhile) or
// finding memory for them can fail.
bool compose_whole_in_bands(graphics::BitmapRows& rows, const std::string& overlay_file, TBitmap& background,
                            const std::function<void(ComposeStep)>& done) {
    done(ComposeStep::load_background);
    const int width = rows.Width(), height = rows.Height();
    const graphics::PartOf whole{0, 0, width, height, width, height};
    TBitmap overlay;
    load_keyed_overlay(overlay_file, sampled_for(whole), overlay, done);
    if (either_empty(whole, overlay.Part())) {
        background.LoadFromRows(rows, {});
        background.SetPixelFormat(pf32bit);
        done(ComposeStep::blend);
        return fail_empty();
    }
    std::atomic<bool> failed{false};
    std::atomic<std::uint32_t> error{0};
    background.LoadFromRows(rows, [&](const graphics::Surface& band, int top) {
        graphics::Surface rows_read = band;
        const graphics::PartOf part{0, top, width, band.height, width, height};
        if (graphics::blend_part(&rows_read, part, overlay.Canvas()->Handle(), overlay.Part()) == 0 &&
            !failed.exchange(true)) {
            error = GetLastError();  // kept per thread: carried to the caller's
        }
    });
    background.SetPixelFormat(pf32bit);
    done(ComposeStep::blend);
    if (failed) SetLastError(error);
    return !failed;
}

}  // namespace

bool compose_region(const std::string& background_file, const std::string& overlay_file, TBitmap& background,
                    const graphics::Rect& region, const ComposeWatcher& watcher) {
    const auto done = [&](ComposeStep step) {
        if (watcher) watcher(step);
    };
    graphics::BitmapRows rows(background_file);
    const graphics::Rect picture{0, 0, rows.Width(), rows.Height()};
    const graphics::Rect covered = graphics::intersection(region, picture);
    if (rows.RowsApart() && !picture.empty() && covered.w == picture.w && covered.h == picture.h) {
        return compose_whole_in_bands(rows, overlay_file, background, done);
    }
    background.LoadFromFile(rows, [&](int width, int height) {
        return graphics::PartOf{region.x, region.y, region.w, region.h, width, height};
    });
    background.SetPixelFormat(pf32bit);  // held at 32 bits already: only what is reported changes
    done(ComposeStep::load_background);
    const graphics::PartOf shown = background.Part();
    TBitmap overlay;
    load_keyed_overlay(overlay_file, sampled_for(shown), overlay, done);
    bool blended = true;
    if (either_empty(shown, overlay.Part())) {
        blended = fail_empty();
    } else if (shown.width > 0 && shown.height > 0) {
        blended =
            graphics::blend_part(background.Canvas()->Handle(), shown, overlay.Canvas()->Handle(), overlay.Part()) != 0;
    }
    done(ComposeStep::blend);
    return blended;
}

namespace {

// Each band holds about this much of the picture at 32 bits for each processor that composes it: small
// enough to stay in the cache from its reading through the blend to the writer, and within one huge
// page of the pixel pool for one processor.
constexpr std::int64_t kBandBytesEach = std::int64_t{2} << 20;

// The rows of every band but maybe the last, which holds what is left.
std::int64_t band_rows(const graphics::FileOutline& outline) {
    const std::int64_t composing = std::max(1, sys::threads_here() - 1);  // the others write
    const std::int64_t row_bytes = std::max(std::int64_t{outline.width} * 4, std::int64_t{1});
    return std::clamp<std::int64_t>(kBandBytesEach * composing / row_bytes, 1, std::max(outline.height, 1));
}

}  // namespace

std::uint64_t band_bytes(const graphics::FileOutline& outline) {
    // Two bands' memory: one is composed while the other is handed over.
    return 2 * static_cast<std::uint64_t>(band_rows(outline)) * static_cast<std::uint64_t>(outline.width) * 4;
}

BandsEnd compose_bands(const std::string& background_file, const graphics::FileOutline& outline,
                       graphics::Surface overlay, BandOrder order,
                       const std::function<bool(const graphics::Surface& band)>& sink) {
    graphics::BitmapRows file(background_file);
    // A file changed since its outline was read no longer holds the picture being written.
    if (!file.RowsApart() || file.Width() != outline.width || file.Height() != outline.height) throw EReadError();
    const std::int64_t width = outline.width, height = outline.height;
    const std::int64_t rows_each = band_rows(outline);
    const std::int64_t bands = (height + rows_each - 1) / rows_each;
    const graphics::PartOf overlay_part{0, 0, overlay.width, overlay.height, overlay.width, overlay.height};
    // Two bands' memory, taken once: band i is read into memory[i % 2].
    const auto band_words = static_cast<std::uint64_t>(rows_each) * static_cast<std::uint64_t>(width);
    const sys::PixelBuffer memory[2] = {sys::allocate_pixels(band_words, false),
                                        bands > 1 ? sys::allocate_pixels(band_words, false) : sys::PixelBuffer{}};
    // Band i in the order asked for, read and laid over with splits of `threads`; when the blend fails,
    // its code (kept per thread) comes back with it.
    struct Composed {
        graphics::Surface band;
        bool blended = true;
        std::uint32_t error = 0;
    };
    const auto compose_band = [&](std::int64_t i, int threads) {
        const sys::ThreadShare shared(threads);
        const std::int64_t b = order == BandOrder::top_first ? i : bands - 1 - i;
        const std::int64_t top = b * rows_each, rows = std::min(rows_each, height - top);
        Composed composed{{memory[i % 2].get(), static_cast<std::int32_t>(width), static_cast<std::int32_t>(rows),
                           static_cast<std::ptrdiff_t>(width) * 4}};
        file.Read(static_cast<int>(top), composed.band);
        const graphics::PartOf part{0, top, width, rows, width, height};
        if (graphics::blend_part(&composed.band, part, &overlay, overlay_part) == 0) {
            composed.blended = false;
            composed.error = GetLastError();
        }
        return composed;
    };
    // With processors to spare, the next band is composed on a thread of its own while this one is
    // handed over, so the sink's work (writing, PNG's compression) runs beside the reading and the
    // blend. The first band has nothing to run beside: it is composed here, on all of them.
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
        const Composed current = next.get();
        if (!current.blended) {
            SetLastError(current.error);
            return BandsEnd::blend_failed;
        }
        if (i + 1 < bands) next = start(i + 1);
        if (!sink(current.band)) return BandsEnd::stopped;
    }
    return BandsEnd::done;
}

graphics::Surface prepare_overlay(TBitmap& overlay) {
    overlay.SetPixelFormat(pf32bit);
    key_overlay(overlay);
    return *overlay.Canvas()->Handle();
}

graphics::Surface load_prepared_overlay(const std::string& overlay_file, TBitmap& overlay) {
    const TBitmap::PartFor whole = [](int width, int height) {
        return graphics::PartOf{0, 0, width, height, width, height};
    };
    load_keyed_overlay(overlay_file, whole, overlay, [](ComposeStep) {});
    return *overlay.Canvas()->Handle();
}

bool lay_over(TBitmap& background, graphics::Surface overlay) {
    background.SetPixelFormat(pf32bit);
    return AlphaBlend(background.Canvas()->Handle(), 0, 0, background.Width(), background.Height(), &overlay, 0, 0,
                      overlay.width, overlay.height, kOverlayBlend) != 0;
}
