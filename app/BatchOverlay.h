#pragma once
// The overlay of a batch, as each background takes it. An overlay no larger than a background is
// loaded whole, once, and serves every such background; of a larger one only what the stretch takes
// for a background's size is kept (load_prepared_overlay), made once for each size, so that its memory
// is bounded by the outputs' and not by its own.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/graphics/BitmapFile.h"
#include "platform/graphics/Graphics.h"

namespace compose_command {

class BatchOverlay {
public:
    // The overlay loaded and keyed, for backgrounds of one size; its pixels only read, from any thread.
    struct Prepared {
        TBitmap bitmap;
        graphics::Surface pixels;
    };

    // Takes the opened overlay and checks all of it: its whole stream is read (nothing of it kept but
    // for an overlay that every background takes whole), so that an overlay that cannot be composed
    // fails the batch once, before any background. Raises its error, naming it.
    explicit BatchOverlay(std::unique_ptr<graphics::BitmapFile> file);

    int Width() const noexcept { return file_->Width(); }
    int Height() const noexcept { return file_->Height(); }

    // The overlay for a background of that size; raises its error, naming the overlay, where it can no
    // longer be read as it was.
    std::shared_ptr<const Prepared> for_background(int width, int height);

private:
    std::shared_ptr<const Prepared> prepare(int width, int height);

    std::unique_ptr<graphics::BitmapFile> file_;
    std::mutex mutex_;  // one load at a time, and the map
    // By the size kept of the overlay. Those made are held while they fit in the batch's share for
    // them; past that, each lives while a background uses it and the last made is held.
    std::map<std::pair<int, int>, std::weak_ptr<const Prepared>> made_;
    std::map<std::pair<int, int>, std::shared_ptr<const Prepared>> held_;
    std::uint64_t held_bytes_ = 0;
};

}  // namespace compose_command
