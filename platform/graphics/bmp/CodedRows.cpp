#include "platform/graphics/bmp/CodedRows.h"

#include <algorithm>
#include <stdexcept>

namespace bmp {
namespace {

// A window's pixels: wide enough that most rows take one, small enough to stay in the cache.
constexpr std::uint64_t kWindowPixels = 16384;
static_assert(kWindowPixels >= CodedRows::kMostSpan);

}  // namespace

CodedRows::CodedRows(const Layout& layout, const KeptPixels& kept, std::uint32_t* pixels)
    : layout_(layout), kept_(kept), pixels_(pixels), whole_(kept.all()) {
    if (!whole_) window_.resize(std::min<std::uint64_t>(layout.width, kWindowPixels));
}

std::uint32_t* CodedRows::span(std::uint64_t stored_row, std::uint64_t x, std::uint64_t count) {
    if (count > kMostSpan || x + count > layout_.width) throw std::logic_error("a span outside its row");
    if (whole_) return pixels_ + (layout_.height - 1 - stored_row) * layout_.width + x;
    if (!started_ || stored_row != row_ || x < from_ || x + count > from_ + size_) {
        if (started_ && stored_row == row_ && x < from_) throw std::logic_error("a span left of the one before");
        finish();
        // The window starts at the span: what lies left of it was kept with the window before, or
        // skipped, and stays as it is.
        row_ = stored_row;
        from_ = x;
        size_ = std::min<std::uint64_t>(window_.size(), layout_.width - x);
        std::fill_n(window_.begin(), size_, 0u);
        started_ = true;
    }
    return window_.data() + (x - from_);
}

void CodedRows::fill(std::uint64_t stored_row, std::uint64_t x, std::uint64_t count, std::uint32_t value) {
    while (count > 0) {
        const std::uint64_t n = std::min(count, kMostSpan);
        std::fill_n(span(stored_row, x, n), n, value);
        x += n;
        count -= n;
    }
}

void CodedRows::finish() {
    if (whole_ || !started_) return;
    started_ = false;
    const std::uint64_t y = layout_.height - 1 - row_;  // counted from the top
    const std::uint64_t i = kept_.rows.index_of(y);
    if (i < kept_.height()) kept_.keep(window_.data(), from_, size_, pixels_ + i * kept_.width());
}

}  // namespace bmp
