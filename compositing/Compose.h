#pragma once
// One click's composition, without its window: the window's click, the command line's
// keyblend-compose, the benchmarks and the tests all compose through this one function.

#include <functional>
#include <string>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Rect.h"

// The steps of a composition, in order; each is reported to the watcher once it is done.
enum class ComposeStep { load_background, load_overlay, convert, key, blend };
using ComposeWatcher = std::function<void(ComposeStep done)>;

// Loads the background and the overlay from their BMP files, brings both to 32 bits per pixel, keys the
// overlay and lays it, scaled to the background's size, over the whole background. The composition is
// left in `background`. Returns the blend's result: false when it failed, GetLastError then says why.
// A file that cannot be opened or is not a valid bitmap raises the platform's exception.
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
// Returns the blend's result as compose() does. `overlay` is taken by value: each call its own handle.
bool lay_over(TBitmap& background, graphics::Surface overlay);
