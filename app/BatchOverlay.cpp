#include "app/BatchOverlay.h"

#include <algorithm>

#include "compositing/Compose.h"

namespace compose_command {
namespace {

// What the prepared overlays of a batch may hold between pictures.
constexpr std::uint64_t kHeldBytes = std::uint64_t{128} << 20;

}  // namespace

BatchOverlay::BatchOverlay(std::unique_ptr<graphics::BitmapFile> file) : file_(std::move(file)) {
    // Rows stored apart were checked with the headers; any other stream is read to its end now.
    if (!file_->RowsApart()) TBitmap().LoadSampled(*file_, 1, 1);
}

std::shared_ptr<const BatchOverlay::Prepared> BatchOverlay::for_background(int width, int height) {
    const std::pair<int, int> kept{std::min(Width(), width), std::min(Height(), height)};
    const std::lock_guard lock(mutex_);
    if (std::shared_ptr<const Prepared> made = made_[kept].lock()) return made;
    std::shared_ptr<const Prepared> made = prepare(width, height);
    made_[kept] = made;
    const std::uint64_t bytes = std::uint64_t(kept.first) * std::uint64_t(kept.second) * 4;
    if (held_bytes_ + bytes > kHeldBytes) {
        held_.clear();
        held_bytes_ = 0;
    }
    held_[kept] = made;
    held_bytes_ += bytes;
    return made;
}

std::shared_ptr<const BatchOverlay::Prepared> BatchOverlay::prepare(int width, int height) {
    auto prepared = std::make_shared<Prepared>();
    prepared->pixels = load_prepared_overlay(*file_, prepared->bitmap, width, height);
    return prepared;
}

}  // namespace compose_command
