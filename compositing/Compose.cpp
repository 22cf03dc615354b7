#include "compositing/Compose.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <limits>
#include <system_error>

#include "compositing/Keying.h"
#include "platform/graphics/AlphaBlend.h"
#include "platform/graphics/BitmapFile.h"
#include "platform/graphics/NearestSampling.h"
#include "platform/system/Parallel.h"
#include "platform/system/PixelPool.h"
#include "platform/system/SysUtils.h"

namespace {

constexpr BlendResult kBlended{};
// A picture without pixels fails the blend, as the whole blend fails for it.
constexpr BlendResult kNothingToBlend{ERROR_INVALID_PARAMETER};

// A bitmap's pixels as the blend takes them, read once on the calling thread.
graphics::Surface pixels_of(TBitmap& bitmap) { return *bitmap.Canvas()->Handle(); }

// Loads the overlay's `part` at 32 bits and keys it. An uncompressed overlay of which every pixel is
// wanted is keyed band by band as it is read, while each band is in the cache.
void load_keyed_overlay(graphics::BitmapFile& file, const graphics::PartOf& part, TBitmap& overlay,
                        const std::function<void(ComposeStep)>& done) {
    const bool keyed_as_read = file.RowsApart() && part.all();
    if (keyed_as_read) {
        overlay.LoadFromRows(file, [](const graphics::Surface& band, int) { key_overlay_band(band); });
    } else {
        overlay.LoadFromFile(file, part);
    }
    done(ComposeStep::load_overlay);
    overlay.SetPixelFormat(pf32bit);
    done(ComposeStep::convert);
    if (!keyed_as_read) key_overlay(overlay);
    done(ComposeStep::key);
}

// The whole composition of a background whose rows lie apart: its headers are checked first (opening
// it), then the overlay is loaded and keyed, then the background is read band by band on all
// processors and each band is laid over while it is still in the cache. Every error comes as in
// compose_region's other path, in the same order: once the headers are checked, only reading the rows
// (a file cut short meanwhile) or finding memory for them can fail.
BlendResult compose_whole_in_bands(graphics::BitmapFile& file, const std::string& overlay_file, TBitmap& background,
                                   const std::function<void(ComposeStep)>& done) {
    done(ComposeStep::load_background);
    const graphics::PartOf whole = graphics::whole(file.Width(), file.Height());
    graphics::BitmapFile overlay_opened(overlay_file);
    TBitmap overlay;
    load_keyed_overlay(overlay_opened, graphics::sampled_part(whole, overlay_opened.Width(), overlay_opened.Height()),
                       overlay, done);
    if (overlay.Part().empty()) {
        background.LoadFromRows(file, {});
        background.SetPixelFormat(pf32bit);
        done(ComposeStep::blend);
        return kNothingToBlend;
    }
    // Taken here, before the band threads start: they only read it.
    const graphics::Surface overlay_pixels = pixels_of(overlay);
    const graphics::PartOf overlay_part = overlay.Part();
    std::atomic<std::uint32_t> error{0};
    background.LoadFromRows(file, [&](const graphics::Surface& band, int top) {
        const graphics::PartOf part{0, top, whole.width, band.height, whole.width, whole.height};
        if (const std::uint32_t failed = graphics::blend_part(band, part, overlay_pixels, overlay_part)) {
            std::uint32_t none = 0;
            error.compare_exchange_strong(none, failed);  // the first band's failure is the blend's
        }
    });
    background.SetPixelFormat(pf32bit);
    done(ComposeStep::blend);
    return BlendResult{error};
}

}  // namespace

BlendResult blendable(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 ? kBlended : kNothingToBlend;
}

BlendResult compose(const std::string& background_file, const std::string& overlay_file, TBitmap& background,
                    const ComposeWatcher& watcher) {
    constexpr std::int64_t kAll = std::numeric_limits<std::int32_t>::max();  // a picture is never larger
    return compose_region(background_file, overlay_file, background, {0, 0, kAll, kAll}, watcher);
}

BlendResult compose_region(const std::string& background_file, const std::string& overlay_file, TBitmap& background,
                           const graphics::Rect& region, const ComposeWatcher& watcher) {
    const auto done = [&](ComposeStep step) {
        if (watcher) watcher(step);
    };
    graphics::BitmapFile file(background_file);
    const graphics::PartOf shown = graphics::part_within(region, file.Width(), file.Height());
    if (file.RowsApart() && shown.all()) return compose_whole_in_bands(file, overlay_file, background, done);
    background.LoadFromFile(file, shown);
    background.SetPixelFormat(pf32bit);  // held at 32 bits already: only what is reported changes
    done(ComposeStep::load_background);
    graphics::BitmapFile overlay_opened(overlay_file);
    TBitmap overlay;
    load_keyed_overlay(overlay_opened, graphics::sampled_part(shown, overlay_opened.Width(), overlay_opened.Height()),
                       overlay, done);
    BlendResult blended = kBlended;
    const bool either_empty = shown.whole_width == 0 || shown.whole_height == 0 || overlay.Part().whole_width == 0 ||
                              overlay.Part().whole_height == 0;
    if (either_empty) {
        blended = kNothingToBlend;
    } else if (!shown.empty()) {  // a region that shows none of the picture has nothing to blend
        blended = BlendResult{
            graphics::blend_part(pixels_of(background), background.Part(), pixels_of(overlay), overlay.Part())};
    }
    done(ComposeStep::blend);
    return blended;
}

graphics::Surface load_prepared_overlay(graphics::BitmapFile& file, TBitmap& overlay) {
    load_keyed_overlay(file, graphics::whole(file.Width(), file.Height()), overlay, [](ComposeStep) {});
    return pixels_of(overlay);
}

graphics::Surface load_prepared_overlay(graphics::BitmapFile& file, TBitmap& overlay, int width, int height) {
    if (file.Width() <= width && file.Height() <= height) return load_prepared_overlay(file, overlay);
    overlay.LoadSampled(file, width, height);
    overlay.SetPixelFormat(pf32bit);
    key_overlay(overlay);
    return pixels_of(overlay);
}

namespace {

// Each band holds about this much of the picture at 32 bits for each processor that composes it: small
// enough to stay in the cache from its reading through the blend to the writer, and within one huge
// page of the pixel pool for one processor.
constexpr std::int64_t kBandBytesEach = std::int64_t{2} << 20;

bool in_bands(const graphics::BitmapFile& background) {
    return background.RowsApart() && background.Width() > 0 && background.Height() > 0;
}

// The rows of every band but maybe the last, which holds what is left.
std::int64_t band_rows(const graphics::BitmapFile& background) {
    const std::int64_t composing = std::max(1, sys::threads_here() - 1);  // the others write
    const std::int64_t row_bytes = std::max(std::int64_t{background.Width()} * 4, std::int64_t{1});
    return std::clamp<std::int64_t>(kBandBytesEach * composing / row_bytes, 1, std::max(background.Height(), 1));
}

// A band composed: its rows, or the blend's code when it failed.
struct ComposedBand {
    graphics::Surface band;
    std::uint32_t error = 0;
};

// The banded composition of a background whose rows lie apart.
BlendResult compose_in_bands(graphics::BitmapFile& file, const graphics::Surface& overlay, BandOrder order,
                             BandSink& sink) {
    const std::int64_t width = file.Width(), height = file.Height();
    const std::int64_t rows_each = band_rows(file);
    const std::int64_t bands = (height + rows_each - 1) / rows_each;
    const graphics::PartOf overlay_part = graphics::whole(overlay.width, overlay.height);
    // Two bands' memory, taken once: band i is read into memory[i % 2].
    const auto band_words = static_cast<std::uint64_t>(rows_each) * static_cast<std::uint64_t>(width);
    const sys::PixelBuffer memory[2] = {
        file.ForThisFile([&] { return sys::allocate_pixels(band_words, false); }),
        bands > 1 ? file.ForThisFile([&] { return sys::allocate_pixels(band_words, false); }) : sys::PixelBuffer{}};
    // Band i in the order asked for, read and laid over with splits of `threads`.
    const auto compose_band = [&](std::int64_t i, int threads) {
        const sys::ThreadShare shared(threads);
        const std::int64_t b = order == BandOrder::top_first ? i : bands - 1 - i;
        const std::int64_t top = b * rows_each, rows = std::min(rows_each, height - top);
        ComposedBand composed{{memory[i % 2].get(), static_cast<std::int32_t>(width), static_cast<std::int32_t>(rows),
                               static_cast<std::ptrdiff_t>(width) * 4}};
        file.Read(static_cast<int>(top), composed.band);
        composed.error =
            graphics::blend_part(composed.band, {0, top, width, rows, width, height}, overlay, overlay_part);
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
    std::future<ComposedBand> next = start(0);
    for (std::int64_t i = 0; i < bands; ++i) {
        const ComposedBand current = next.get();
        if (current.error != 0) return BlendResult{current.error};
        if (i == 0) sink.begin(static_cast<int>(width), static_cast<int>(height));
        if (i + 1 < bands) next = start(i + 1);
        sink.rows(current.band);  // a failure here waits for the band in flight as `next` goes
    }
    file.CheckUnchanged();  // before the caller completes the output
    return kBlended;
}

}  // namespace

BlendResult compose_bands(graphics::BitmapFile& background, const graphics::Surface& overlay, BandOrder order,
                          BandSink& sink) {
    if (const BlendResult overlay_blendable = blendable(overlay.width, overlay.height); !overlay_blendable) {
        return overlay_blendable;
    }
    if (const BlendResult background_blendable = blendable(background.Width(), background.Height());
        !background_blendable) {
        return background_blendable;
    }
    if (in_bands(background)) return compose_in_bands(background, overlay, order, sink);
    TBitmap picture;
    picture.LoadFromFile(background);
    picture.SetPixelFormat(pf32bit);
    const graphics::Surface pixels = pixels_of(picture);
    const BlendResult blended{
        graphics::blend_part(pixels, picture.Part(), overlay, graphics::whole(overlay.width, overlay.height))};
    if (!blended) return blended;
    sink.begin(picture.Width(), picture.Height());
    sink.rows(pixels);
    return kBlended;
}

std::uint64_t composition_bytes(const graphics::BitmapFile& background) {
    const auto width = static_cast<std::uint64_t>(background.Width());
    // Two bands' memory where it is composed in bands (one composed while the other is handed over),
    // else the whole picture.
    if (in_bands(background)) return 2 * static_cast<std::uint64_t>(band_rows(background)) * width * 4;
    return width * static_cast<std::uint64_t>(background.Height()) * 4;
}
