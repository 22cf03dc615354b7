#pragma once
// One click's composition, without its window: the window's click, the command line's
// keyblend-compose, the benchmarks and the tests all compose through this one function.

#include <functional>
#include <string>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Rect.h"

// The steps of a composition, in order; each is reported to the watcher once it is done. A background
// whose rows lie apart, composed whole, is read band by band with the blend: its step ends once its
// headers are checked, and the blend's includes reading its rows.
enum class ComposeStep { load_background, load_overlay, convert, key, blend };
using ComposeWatcher = std::function<void(ComposeStep done)>;

// Loads the background and the overlay from their BMP files, brings both to 32 bits per pixel, keys the
// overlay and lays it, scaled to the background's size, over the whole background. The composition is
// left in `background`. A background whose rows lie apart is read band by band on all processors after
// the overlay, each band laid over while it is in the cache; the files' errors come in the same order
// all the same, since its headers are checked first and nothing else of it can be refused. Returns the blend's result:
// false when it failed, GetLastError then says why. A file that cannot be opened or is not a valid bitmap raises the
// platform's exception.
bool compose(const std::string& background_file, const std::string& overlay_file, TBitmap& background,
             const ComposeWatcher& watcher = {});

// The same composition, worked out only for `region` of the background (in its own pixels): what a
// window shows of it. Both files are read and checked whole as above, so every error comes as it would,
// with the same text and in the same order; what lies outside the region is neither computed nor
// kept, and uncompressed rows outside it are not read. `background` is left holding the region's part
// of the composition (clipped to the picture), and TBitmap::Part() says where that lies.
bool compose_region(const std::string& background_file, const std::string& overlay_file, TBitmap& background,
                    const graphics::Rect& region, const ComposeWatcher& watcher = {});

// The same composition in two halves, for many backgrounds under one overlay (keyblend-compose's
// batch): the loaded overlay is brought to 32 bits and keyed once, then laid over each loaded
// background, from any number of threads at once: they only read its pixels.
// Returns the surface of the overlay's pixels, valid while it lives and is not loaded again.
graphics::Surface prepare_overlay(TBitmap& overlay);
// The same from the overlay's file: loaded into `overlay` (raising as LoadFromFile does), at 32 bits and
// keyed; an uncompressed one is keyed band by band as it is read.
graphics::Surface load_prepared_overlay(const std::string& overlay_file, TBitmap& overlay);
// Returns the blend's result as compose() does. `overlay` is taken by value: each call its own handle.
bool lay_over(TBitmap& background, graphics::Surface overlay);

// The order in which the bands of a composition are handed over: for an output stored top row first,
// or bottom row first (BMP).
enum class BandOrder { top_first, bottom_first };

// What came of compose_bands(): every band handed over, the blend failed (GetLastError says why), or the
// sink stopped it.
enum class BandsEnd { done, blend_failed, stopped };

// The composition of a background whose rows are stored apart (its outline says so, and that it has
// pixels) under a prepared overlay, band by band: each band of whole rows is read, laid over, and handed
// to `sink` (its rows top-down, contiguous, the picture's width) before the band after the next is read,
// in `order`. The file is opened and checked once, and two bands' memory serves every band, whatever
// the picture's size; with processors to spare one band is composed while the one before is handed over.
// `sink` returns false to stop. Errors reading the background propagate as the platform raises them.
BandsEnd compose_bands(const std::string& background_file, const graphics::FileOutline& outline,
                       graphics::Surface overlay, BandOrder order,
                       const std::function<bool(const graphics::Surface& band)>& sink);
// The memory compose_bands() holds for that picture's pixels.
std::uint64_t band_bytes(const graphics::FileOutline& outline);
