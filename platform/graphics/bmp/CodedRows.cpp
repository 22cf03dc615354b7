#include "platform/graphics/bmp/CodedRows.h"

#include <algorithm>

namespace bmp {

CodedRows::CodedRows(const Layout& layout, const Window& window, std::uint32_t* pixels)
    : layout_(layout),
      window_(window),
      pixels_(pixels),
      whole_(window.width == layout.width && window.height == layout.height) {
    if (!whole_) scratch_.resize(layout.width);
}

std::uint32_t* CodedRows::row(std::uint64_t stored_row) {
    if (whole_) return pixels_ + (layout_.height - 1 - stored_row) * layout_.width;
    if (!started_ || stored_row != current_) {
        finish();
        std::fill(scratch_.begin(), scratch_.end(), 0u);
        current_ = stored_row;
        started_ = true;
    }
    return scratch_.data();
}

void CodedRows::finish() {
    if (whole_ || !started_) return;
    const std::uint64_t y = layout_.height - 1 - current_;  // counted from the top
    if (y >= window_.y && y < window_.y + window_.height) {
        std::copy_n(scratch_.data() + window_.x, window_.width, pixels_ + (y - window_.y) * window_.width);
    }
}

}  // namespace bmp
