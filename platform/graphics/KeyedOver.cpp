#include "platform/graphics/KeyedOver.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

#include "platform/graphics/NearestSampling.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace graphics {
namespace {

// Destination columns done per pass over the rows: their source columns (4 bytes each) stay in cache.
constexpr std::int64_t kTileColumns = 16384;
// Destination rows that sample one source row are done together (each line sampled once, stored to
// each row), up to this many, so that the stores of one pass stay close together.
constexpr std::int64_t kMaxRowsTogether = 8;

using RowKernel = bool (*)(const KeyedRows&);

KeyedKernel best_supported() {
#if defined(__x86_64__)
    return keyed_kernel_supported(KeyedKernel::avx2) ? KeyedKernel::avx2 : KeyedKernel::sse2;
#else
    return KeyedKernel::scalar;
#endif
}

std::atomic<KeyedKernel>& chosen() {
    static std::atomic<KeyedKernel> kernel{best_supported()};
    return kernel;
}

RowKernel row_kernel(KeyedKernel kernel) {
    switch (kernel) {
#if defined(__x86_64__)
        case KeyedKernel::avx2: return keyed_rows_avx2;
        case KeyedKernel::sse2: return keyed_rows_sse2;
#endif
        case KeyedKernel::scalar: return keyed_rows_scalar;
        default: return nullptr;
    }
}

std::uint32_t* row_at(const Surface& s, std::int64_t y) {
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<unsigned char*>(s.bits) +
                                            static_cast<std::ptrdiff_t>(y) * s.stride_bytes);
}

// Streaming stores are ordered only by a fence: one after the whole blend, so that anything which later
// hands the destination to another thread publishes these pixels too.
void fence_streaming_stores() {
#if defined(__x86_64__)
    _mm_sfence();
#endif
}

}  // namespace

std::int64_t keyed::window_end(const std::int32_t* columns, std::int64_t count, std::int64_t readable) {
    std::int64_t end = 0;
    for (std::int64_t i = 0; i + 8 <= count; ++i) {
        if (columns[i + 7] - columns[i] >= 8 || std::int64_t{columns[i]} + 8 > readable) break;
        end = i + 8;
    }
    return end;
}

bool keyed_rows_scalar(const KeyedRows& job) { return keyed::pixels(job, 0, job.count); }

bool keyed_kernel_supported(KeyedKernel kernel) {
    switch (kernel) {
        case KeyedKernel::off:
        case KeyedKernel::scalar: return true;
#if defined(__x86_64__)
        case KeyedKernel::sse2: return true;
        case KeyedKernel::avx2:
            __builtin_cpu_init();  // harmless when already done; needed if asked before constructors ran
            return __builtin_cpu_supports("avx2") != 0;
#endif
        default: return false;
    }
}

KeyedKernel keyed_kernel() { return chosen().load(std::memory_order_relaxed); }

void set_keyed_kernel(KeyedKernel kernel) {
    chosen().store(keyed_kernel_supported(kernel) ? kernel : best_supported(), std::memory_order_relaxed);
}

bool keyed_over(const Surface& dst, const Rect& d, const Surface& src, const Rect& s,
                const std::function<bool(const Rect& part)>& general) {
    const RowKernel kernel = row_kernel(keyed_kernel());
    if (kernel == nullptr) return general({0, 0, d.w, d.h});

    const std::int64_t tile_w = std::min(kTileColumns, d.w);
    std::vector<std::int32_t> columns(static_cast<std::size_t>(tile_w));
    // Rows can share a pass only where they all start at the same place within a cache line.
    const std::int64_t rows_together = dst.stride_bytes % 64 == 0 ? kMaxRowsTogether : 1;
    bool ok = true;
    for (std::int64_t tx = 0; ok && tx < d.w; tx += tile_w) {
        const std::int64_t tw = std::min(tile_w, d.w - tx);
        for (std::int64_t i = 0; i < tw; ++i) {
            columns[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(s.x + nearest_source(tx + i, d.w, s.w));
        }
        const std::int64_t windowed = keyed::window_end(columns.data(), tw, src.width);
        // Rows the kernel gives back are collected into runs, each blended by `general` in one go; a row
        // it left half done is simply done again there, since OVER of a zero or opaque pixel onto its
        // own result changes nothing.
        std::int64_t run_start = -1;
        for (std::int64_t y = 0; ok && y < d.h;) {
            const std::int64_t source_row = s.y + nearest_source(y, d.h, s.h);
            std::int64_t rows = 1;
            while (rows < rows_together && y + rows < d.h && s.y + nearest_source(y + rows, d.h, s.h) == source_row) {
                ++rows;
            }
            const KeyedRows job{row_at(dst, d.y + y) + d.x + tx, dst.stride_bytes, rows, row_at(src, source_row),
                                columns.data(), tw, windowed};
            if (!kernel(job)) {
                if (run_start < 0) run_start = y;
            } else if (run_start >= 0) {
                ok = general({tx, run_start, tw, y - run_start});
                run_start = -1;
            }
            y += rows;
        }
        if (ok && run_start >= 0) ok = general({tx, run_start, tw, d.h - run_start});
    }
    fence_streaming_stores();
    return ok;
}

}  // namespace graphics
