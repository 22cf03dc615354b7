#include "platform/graphics/bmp/CodedRows.h"

#include <algorithm>

namespace bmp {

CodedRows::CodedRows(const Layout& layout, const KeptPixels& kept, std::uint32_t* pixels)
    : layout_(layout), kept_(kept), pixels_(pixels), whole_(kept.all()) {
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
    const std::uint64_t i = kept_.rows.index_of(y);
    if (i < kept_.height()) kept_.keep(scratch_.data(), pixels_ + i * kept_.width());
}

}  // namespace bmp
