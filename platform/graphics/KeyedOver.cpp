#include "platform/graphics/KeyedOver.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <iterator>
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

constexpr KeyedKernel kKernels[] = {
    {"scalar", simd::Level::scalar, keyed_rows_scalar},
#if defined(__x86_64__)
    {"sse2", simd::Level::sse2, keyed_rows_sse2},
    {"avx2", simd::Level::avx2, keyed_rows_avx2},
#endif
};

// Which kernel keyed_over uses: a row of kKernels, or one of these.
constexpr int kFastestAllowed = -1;
constexpr int kOff = -2;
std::atomic<int> chosen{kFastestAllowed};

const KeyedKernel* chosen_kernel() {
    const int choice = chosen.load(std::memory_order_relaxed);
    if (choice == kOff) return nullptr;
    if (choice == kFastestAllowed) return &simd::fastest(keyed_kernels());
    return &kKernels[choice];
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

std::span<const KeyedKernel> keyed_kernels() { return kKernels; }

bool choose_keyed_kernel(std::string_view name) {
    if (name.empty() || name == "off") {
        chosen.store(name.empty() ? kFastestAllowed : kOff, std::memory_order_relaxed);
        return true;
    }
    for (std::size_t i = 0; i < std::size(kKernels); ++i) {
        if (name == kKernels[i].name && simd::processor_runs(kKernels[i].needs)) {
            chosen.store(static_cast<int>(i), std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

const char* keyed_kernel_name() {
    const KeyedKernel* kernel = chosen_kernel();
    return kernel != nullptr ? kernel->name : "off";
}

bool keyed_over(const Surface& dst, const Rect& d, const Surface& src, const Sampling& sampling, std::int64_t first_row,
                std::int64_t end_row, const std::function<bool(const Rect& part)>& general) {
    const KeyedKernel* chosen_one = chosen_kernel();
    if (chosen_one == nullptr) return general({0, first_row, d.w, end_row - first_row});
    const KeyedRowsFunction kernel = chosen_one->run;

    const std::int64_t tile_w = std::min(kTileColumns, d.w);
    std::vector<std::int32_t> columns(static_cast<std::size_t>(tile_w));
    // Rows can share a pass only where they all start at the same place within a cache line.
    const std::int64_t rows_together = dst.stride_bytes % keyed::kLineBytes == 0 ? kMaxRowsTogether : 1;
    bool ok = true;
    for (std::int64_t tx = 0; ok && tx < d.w; tx += tile_w) {
        const std::int64_t tw = std::min(tile_w, d.w - tx);
        for (std::int64_t i = 0; i < tw; ++i) {
            columns[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(sampling.x.source(tx + i));
        }
        const std::int64_t windowed = keyed::window_end(columns.data(), tw, src.width);
        // Rows the kernel gives back are collected into runs, each blended by `general` in one go; a row
        // it left half done is simply done again there, since OVER of a zero or opaque pixel onto its
        // own result changes nothing.
        std::int64_t run_start = -1;
        for (std::int64_t y = first_row; ok && y < end_row;) {
            const std::int64_t source_row = sampling.y.source(y);
            std::int64_t rows = 1;
            while (rows < rows_together && y + rows < end_row && sampling.y.source(y + rows) == source_row) {
                ++rows;
            }
            const KeyedRows job{pixel_at(dst, d.x + tx, d.y + y),
                                dst.stride_bytes,
                                rows,
                                pixel_at(src, 0, source_row),
                                columns.data(),
                                tw,
                                windowed};
            if (!kernel(job)) {
                if (run_start < 0) run_start = y;
            } else if (run_start >= 0) {
                ok = general({tx, run_start, tw, y - run_start});
                run_start = -1;
            }
            y += rows;
        }
        if (ok && run_start >= 0) ok = general({tx, run_start, tw, end_row - run_start});
    }
    fence_streaming_stores();
    return ok;
}

}  // namespace graphics
