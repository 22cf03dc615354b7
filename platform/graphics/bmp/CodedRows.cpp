#include "platform/graphics/bmp/CodedRows.h"

#include <algorithm>

namespace bmp {

CodedRows::CodedRows(const Layout& layout, const graphics::PartOf& part, std::uint32_t* pixels)
    : layout_(layout),
      part_(part),
      pixels_(pixels),
      whole_(unsigned_sides(part)[2] == layout.width && unsigned_sides(part)[3] == layout.height) {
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
    const auto [x, top, width, height] = unsigned_sides(part_);
    if (y >= top && y < top + height) std::copy_n(scratch_.data() + x, width, pixels_ + (y - top) * width);
}

}  // namespace bmp
