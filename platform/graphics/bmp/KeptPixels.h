#pragma once
// Which pixels of a picture a decode keeps, and where each lands: a part of the picture (a rectangle,
// as a window shows it), or the columns and rows that nearest sampling takes of a picture stretched
// over a smaller one (an overlay larger than its background). Every reader keeps its pixels through
// this, so a stream that must be read whole passes through a row of scratch at most whatever is kept,
// and the memory kept is the kept pixels' own.

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/graphics/NearestSampling.h"
#include "platform/graphics/Rect.h"

namespace bmp {

// One axis of what is kept: kept index i is the picture's index source(i), rising with i.
class KeptAxis {
public:
    // Indices [first, first + count) of a picture `whole` long.
    static KeptAxis range(std::uint64_t first, std::uint64_t count, std::uint64_t whole) {
        return KeptAxis(first, count, whole, false);
    }
    // The `count` indices that a picture `whole` long, stretched over `count`, gives (count < whole).
    static KeptAxis sampled(std::uint64_t count, std::uint64_t whole) { return KeptAxis(0, count, whole, true); }

    std::uint64_t count() const noexcept { return count_; }
    std::uint64_t whole() const noexcept { return whole_; }
    bool is_sampled() const noexcept { return sampled_; }
    // Every index kept, each where it lies.
    bool all() const noexcept { return !sampled_ && first_ == 0 && count_ == whole_; }

    std::uint64_t source(std::uint64_t i) const noexcept {
        if (!sampled_) return first_ + i;
        return static_cast<std::uint64_t>(graphics::nearest_source(
            static_cast<std::int64_t>(i), static_cast<std::int64_t>(count_), static_cast<std::int64_t>(whole_)));
    }
    // The first picture index taken, and one past the last: what a reader must produce of the axis.
    std::uint64_t first() const noexcept { return count_ > 0 ? source(0) : 0; }
    std::uint64_t reach() const noexcept { return count_ > 0 ? source(count_ - 1) + 1 : 0; }

    // The first kept index whose source is `p` or later; count() when there is none.
    std::uint64_t first_from(std::uint64_t p) const noexcept {
        if (!sampled_) return p <= first_ ? 0 : std::min(p - first_, count_);
        // source(i) >= p exactly when (2i + 1) * whole >= 2 * count * p; both sides stay within 64 bits
        // for the 32-bit sides the decoder accepts.
        const std::uint64_t c = (2 * count_ * p + whole_ - 1) / whole_;
        return std::min(c / 2, count_);
    }
    // The kept index that takes picture index `p`; count() when none does.
    std::uint64_t index_of(std::uint64_t p) const noexcept {
        const std::uint64_t i = first_from(p);
        return i < count_ && source(i) == p ? i : count_;
    }

private:
    KeptAxis(std::uint64_t first, std::uint64_t count, std::uint64_t whole, bool sampled)
        : first_(first), count_(count), whole_(whole), sampled_(sampled) {}

    std::uint64_t first_, count_, whole_;
    bool sampled_;
};

struct KeptPixels {
    KeptAxis columns, rows;

    // `part` of a picture (within it, or empty).
    static KeptPixels part(const graphics::PartOf& part) {
        const auto axis = [](std::int64_t first, std::int64_t count, std::int64_t whole) {
            return count > 0 ? KeptAxis::range(static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(count),
                                               static_cast<std::uint64_t>(whole))
                             : KeptAxis::range(0, 0, static_cast<std::uint64_t>(whole));
        };
        const bool none = part.empty();
        return {axis(part.x, none ? 0 : part.width, part.whole_width),
                axis(part.y, none ? 0 : part.height, part.whole_height)};
    }
    // What a picture `whole_width` x `whole_height`, stretched over `width` x `height`, gives of itself
    // with nearest sampling: on an axis where it is larger, the indices sampled; on the others, all.
    static KeptPixels sampled(std::uint64_t whole_width, std::uint64_t whole_height, std::uint64_t width,
                              std::uint64_t height) {
        const auto axis = [](std::uint64_t whole, std::uint64_t over) {
            return over > 0 && over < whole ? KeptAxis::sampled(over, whole) : KeptAxis::range(0, whole, whole);
        };
        return {axis(whole_width, width), axis(whole_height, height)};
    }

    std::uint64_t width() const noexcept { return columns.count(); }
    std::uint64_t height() const noexcept { return rows.count(); }
    bool empty() const noexcept { return width() == 0 || height() == 0; }
    // Every pixel kept where it lies.
    bool all() const noexcept { return columns.all() && rows.all(); }

    // Where the kept pixels lie, as the blend takes them: of a sampled axis, all of a picture as long as
    // what is kept, which stands for the whole picture stretched over that length.
    graphics::PartOf part_kept() const noexcept {
        const auto side = [](const KeptAxis& axis) {
            const auto count = static_cast<std::int64_t>(axis.count());
            if (axis.is_sampled()) return std::array<std::int64_t, 3>{0, count, count};
            return std::array<std::int64_t, 3>{static_cast<std::int64_t>(axis.first()), count,
                                               static_cast<std::int64_t>(axis.whole())};
        };
        const auto [x, width, whole_width] = side(columns);
        const auto [y, height, whole_height] = side(rows);
        return {x, y, width, height, whole_width, whole_height};
    }

    // Of the picture's pixels [from, from + count) of one row, which `piece` holds, the kept ones into
    // `kept_row` (the kept row's width() words), each at its kept index.
    void keep(const std::uint32_t* piece, std::uint64_t from, std::uint64_t count, std::uint32_t* kept_row) const {
        const std::uint64_t begin = columns.first_from(from), end = columns.first_from(from + count);
        if (begin >= end) return;
        if (!columns.is_sampled()) {
            std::copy_n(piece + (columns.source(begin) - from), end - begin, kept_row + begin);
            return;
        }
        for (std::uint64_t i = begin; i < end; ++i) kept_row[i] = piece[columns.source(i) - from];
    }
    // The same for a whole row, from its first pixel.
    void keep(const std::uint32_t* row, std::uint32_t* kept_row) const { keep(row, 0, columns.whole(), kept_row); }
};

}  // namespace bmp
