#pragma once
// The program relies on this for a blend at memory speed: AlphaBlend hands it every source first.
// OVER, nearest-sampled, for a8r8g8b8 sources whose pixels are each the zero word or opaque, as a keyed
// overlay's are, needs no arithmetic and no destination read: the zero word leaves the destination
// pixel as it is, an opaque pixel replaces it. So transparent runs are skipped, opaque ones are written
// with streaming stores (no read of the lines they fill), and the columns are gathered in the same
// pass. Rows holding any other pixel are handed back, to be blended the general way.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/KeyedPixels.h"
#include "platform/graphics/NearestSampling.h"
#include "platform/graphics/Rect.h"
#include "platform/graphics/SurfaceRows.h"
#include "platform/simd/SimdLevel.h"

namespace graphics {

// Destination rows that sample the same source row: pixel i of each becomes OVER of source pixel
// src[columns[i]] onto it.
struct KeyedRows {
    std::uint32_t* dst;         // the first row's first pixel
    std::ptrdiff_t dst_stride;  // bytes between rows; with more than one row, a multiple of 64
    std::int64_t rows;
    const std::uint32_t* src;     // the source row's first pixel (column 0 of its surface)
    const std::int32_t* columns;  // `count` of them, non-decreasing
    std::int64_t count;
    // For every i with i + 8 <= window_end, samples i to i + 7 all lie in src[columns[i]] to
    // src[columns[i] + 7], which may all be read: one load then serves eight samples.
    std::int64_t window_end;
};

using KeyedRowsFunction = bool (*)(const KeyedRows& job);
using KeyedKernel = simd::Kernel<KeyedRowsFunction>;

// Each kernel returns false when it meets a sampled pixel that is neither the zero word nor has alpha
// 255; the pixels it has written by then already hold their final values, and it writes nothing else.
bool keyed_rows_scalar(const KeyedRows& job);
#if defined(__x86_64__)
bool keyed_rows_sse2(const KeyedRows& job);
bool keyed_rows_avx2(const KeyedRows& job);
#endif

// Every kernel, plainest first: the first is the reference the others are tested against.
std::span<const KeyedKernel> keyed_kernels();

// Chooses the kernel keyed_over uses, by name: a kernel this processor runs, "off" (every pixel goes to
// the general blend) or "" (the fastest one the SIMD ceiling allows, as at start). Any other name is
// refused and changes nothing.
bool choose_keyed_kernel(std::string_view name);
// The name of the kernel keyed_over uses now, or "off".
const char* keyed_kernel_name();

// Lays `src`, sampled for each pixel of rectangle `d` of `dst` as `sampling` says, over rows
// [first_row, end_row) of `d` (counted from d's top). Each part of those rows it cannot do (as columns
// and rows counted from d's corner) goes to `general`, which must blend exactly those destination
// pixels as it would in a blend of all of `d`. `d` and every sampled source pixel lie inside their
// surfaces, and the two do not overlap. Calls for bands of rows that do not overlap may run at once on
// different threads. Returns false when `general` does.
bool keyed_over(const Surface& dst, const Rect& d, const Surface& src, const Sampling& sampling, std::int64_t first_row,
                std::int64_t end_row, const std::function<bool(const Rect& part)>& general);

// Helpers the kernels share.
namespace keyed {

// The kernels work a cache line of the destination at a time.
inline constexpr std::int64_t kLineBytes = 64;
inline constexpr std::int64_t kLinePixels = kLineBytes / 4;

// The window_end for `count` columns of a source row `readable` words long: the longest start of them
// over which every eight samples come from eight neighbouring pixels inside the row (all but the row's
// end when the source is enlarged or kept at its size; seldom when it is shrunk).
std::int64_t window_end(const std::int32_t* columns, std::int64_t count, std::int64_t readable);

inline std::uint32_t* row_of(const KeyedRows& job, std::int64_t r) { return row_at(job.dst, job.dst_stride, r); }

// Pixels [begin, end) of every row, one at a time (ahead of the first whole cache line, after the last).
inline bool pixels(const KeyedRows& job, std::int64_t begin, std::int64_t end) {
    for (std::int64_t i = begin; i < end; ++i) {
        const std::uint32_t pixel = job.src[job.columns[i]];
        if (pixel == 0) continue;
        if (!is_opaque(pixel)) return false;
        for (std::int64_t r = 0; r < job.rows; ++r) row_of(job, r)[i] = pixel;
    }
    return true;
}

// Asks for the source bytes a little ahead of `sample` (perhaps past the row: a prefetch never faults,
// and the next source row usually follows). The processor's own prefetching falls behind here.
inline const char* ahead_of(const std::uint32_t* sample) {
    constexpr std::uintptr_t kPrefetchBytes = 2048;
    return reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(sample) + kPrefetchBytes);
}

// Pixels up to the first 64-byte boundary of the destination rows, where whole lines can be streamed.
inline std::int64_t pixels_before_line(const KeyedRows& job) {
    const auto misaligned = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(job.dst) % kLineBytes) / 4;
    const std::int64_t head = (kLinePixels - misaligned) % kLinePixels;
    return head < job.count ? head : job.count;
}

}  // namespace keyed
}  // namespace graphics
