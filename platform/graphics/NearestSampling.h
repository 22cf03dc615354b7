#pragma once
// The program relies on this for which overlay pixel lands on which background pixel when the blend
// scales: both the keyed path and the general one sample by it.

#include <cstdint>

#include "platform/graphics/Rect.h"

namespace graphics {

// Nearest neighbour with pixel-centre sampling: destination pixel i of n (centre i + 0.5) falls on
// source position (i + 0.5) * m / n, and the source pixel containing it is taken. Exact integer form;
// (2i + 1) * m stays below 2^63 for any 32-bit sizes.
inline std::int64_t nearest_source(std::int64_t i, std::int64_t n, std::int64_t m) {
    return ((2 * i + 1) * m) / (2 * n);
}

// One axis of a scaled blend: pixel i of the destination rectangle lies at `at + i` of a destination
// `dest_size` long, onto which a source `src_size` long is scaled; the source's pixel 0 lies at `first`
// of the source surface (negative when that surface holds only a later part of the source).
struct SampledAxis {
    std::int64_t at = 0;
    std::int64_t dest_size = 1;
    std::int64_t src_size = 1;
    std::int64_t first = 0;

    // The source surface's pixel that destination rectangle pixel i takes.
    std::int64_t source(std::int64_t i) const { return first + nearest_source(at + i, dest_size, src_size); }
    bool scaled() const { return dest_size != src_size; }
};

struct Sampling {
    SampledAxis x, y;
    bool scaled() const { return x.scaled() || y.scaled(); }
};

// How a source scaled over a whole destination is sampled for `dest_part` of it, when the source's
// surface holds `src_part` of the source.
inline Sampling sampling_between(const PartOf& dest_part, const PartOf& src_part) {
    return {{dest_part.x, dest_part.whole_width, src_part.whole_width, -src_part.x},
            {dest_part.y, dest_part.whole_height, src_part.whole_height, -src_part.y}};
}

// The part of a source `width` x `height`, scaled over a whole destination, that the blend samples for
// `dest_part` of the destination, and no more: what needs to be loaded of it. None of it for a
// destination part without pixels.
inline PartOf sampled_part(const PartOf& dest_part, std::int64_t width, std::int64_t height) {
    if (dest_part.empty()) return PartOf{0, 0, 0, 0, width, height};
    const Sampling s = sampling_between(dest_part, whole(width, height));
    const std::int64_t left = s.x.source(0), top = s.y.source(0);
    return PartOf{left,  top,   s.x.source(dest_part.width - 1) + 1 - left, s.y.source(dest_part.height - 1) + 1 - top,
                  width, height};
}

}  // namespace graphics
