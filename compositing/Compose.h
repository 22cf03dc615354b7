#pragma once
// One click's composition, without its window: the window's click, keyblend-compose, the benchmarks and
// the tests all compose through these functions. A file that cannot be opened, is not a valid bitmap or
// could not be read raises the platform's exception naming that file (Exception::FileName()); a blend
// that fails comes back as its code. Nothing here sets the last-error code: the window shows the code
// it is given.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Rect.h"

// The steps of a composition, in order; each is reported to the watcher once it is done. A background
// whose rows lie apart, composed whole, is read band by band with the blend: its step ends once its
// headers are checked, and the blend's includes reading its rows.
enum class ComposeStep { load_background, load_overlay, convert, key, blend };
using ComposeWatcher = std::function<void(ComposeStep done)>;

// What came of a blend: done, or the platform's code for why not (ERROR_INVALID_PARAMETER, 87, for a
// picture without pixels: the one failure a blend of two loaded pictures can meet).
struct BlendResult {
    std::uint32_t error = 0;
    bool done() const noexcept { return error == 0; }
    explicit operator bool() const noexcept { return done(); }
};

// Whether a picture of that size can take part in a blend: one without pixels fails every blend it is
// in, with ERROR_INVALID_PARAMETER.
BlendResult blendable(std::int64_t width, std::int64_t height);

// Loads the background and the overlay from their BMP files, brings both to 32 bits per pixel, keys the
// overlay and lays it, scaled to the background's size, over the whole background. The composition is
// left in `background`. Each file is opened once. A background whose rows lie apart is read band by
// band on all processors after the overlay, each band laid over while it is in the cache; the files'
// errors come in the same order all the same, since its headers are checked first and nothing else of
// it can be refused.
BlendResult compose(const std::string& background_file, const std::string& overlay_file, TBitmap& background,
                    const ComposeWatcher& watcher = {});

// The same composition, worked out only for `region` of the background (in its own pixels): what a
// window shows of it. Both files are read and checked whole as above, so every error comes as it would,
// with the same text and in the same order; what lies outside the region is neither computed nor
// kept, and uncompressed rows outside it are not read. `background` is left holding the region's part
// of the composition (clipped to the picture), and TBitmap::Part() says where that lies.
BlendResult compose_region(const std::string& background_file, const std::string& overlay_file, TBitmap& background,
                           const graphics::Rect& region, const ComposeWatcher& watcher = {});

// The same composition in two halves, for many backgrounds under one overlay (keyblend-compose): the
// overlay is loaded from its opened file at 32 bits and keyed once (an uncompressed one band by band as
// it is read), then laid over each background, from any number of threads at once: they only read its
// pixels. Returns them, valid while `overlay` lives and is not loaded again. This one loads it whole.
graphics::Surface load_prepared_overlay(graphics::BitmapFile& file, TBitmap& overlay);
// The same for backgrounds of one size, `width` x `height`: of an overlay larger than that, only the
// columns and rows the stretch takes are kept (TBitmap::LoadSampled), so its memory is bounded by the
// output's. Laid over a background of that size, it gives what the whole overlay gives.
graphics::Surface load_prepared_overlay(graphics::BitmapFile& file, TBitmap& overlay, int width, int height);

// The order in which the bands of a composition are handed over: for an output stored top row first,
// or bottom row first (BMP).
enum class BandOrder { top_first, bottom_first };

// Where compose_bands() hands the composition. A failure is an exception, which ends the composition.
class BandSink {
public:
    virtual ~BandSink() = default;
    // Once, before the first band, with the whole picture's size.
    virtual void begin(int width, int height) = 0;
    // Each band of whole rows (top-down, contiguous, the picture's width) in the order asked for.
    virtual void rows(const graphics::Surface& band) = 0;
};

// The composition of an opened background under a prepared overlay, handed to `sink` in `order`. A
// background whose rows lie apart is composed band by band: each band of whole rows is read, laid over
// and handed over before the band after the next is read, so two bands' memory serves a picture of any
// size, and with processors to spare one band is composed while the one before is handed over. Any
// other background is decoded whole and handed over as one band. A blend that fails (a picture without
// pixels) is found before the sink hears of the picture.
BlendResult compose_bands(graphics::BitmapFile& background, const graphics::Surface& overlay, BandOrder order,
                          BandSink& sink);

// The memory compose_bands() holds for that background's pixels.
std::uint64_t composition_bytes(const graphics::BitmapFile& background);
