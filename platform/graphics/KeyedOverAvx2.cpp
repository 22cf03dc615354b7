// The keyed rows with AVX2, chosen at run time where the processor has it: a cache line (16 pixels) at a
// time. Only these functions are compiled for AVX2 (target attributes, not a flag for the file), so
// nothing shared with the rest of the program can end up built for it.

#include "platform/graphics/KeyedOver.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

namespace graphics {
namespace {

using keyed::kLinePixels;

// Eight samples from the eight source pixels at c[0] onwards: one load and a permutation.
__attribute__((target("avx2"))) inline __m256i window8(const std::uint32_t* src, const std::int32_t* c) {
    const __m256i columns = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c));
    const __m256i window = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + c[0]));
    return _mm256_permutevar8x32_epi32(window, _mm256_sub_epi32(columns, _mm256_set1_epi32(c[0])));
}

// Eight samples from anywhere in the row.
__attribute__((target("avx2"))) inline __m256i gather8(const std::uint32_t* src, const std::int32_t* c) {
    const __m256i columns = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c));
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(src), columns, 4);
}

__attribute__((target("avx2"))) inline int lane_bits(__m256i mask) {
    return _mm256_movemask_ps(_mm256_castsi256_ps(mask));
}

// One line of 16 samples onto every row at column i (a multiple of 16 pixels from a 64-byte boundary).
// Opaque lines are streamed, transparent ones skipped; a line with both writes only its opaque pixels,
// with masked stores, which do not wait for the line to be read.
__attribute__((target("avx2"))) inline bool line(const KeyedRows& job, std::int64_t i, __m256i a, __m256i b) {
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(kOpaqueAlpha));
    if (_mm256_testc_si256(_mm256_and_si256(a, b), alpha)) {  // every alpha bit set in both
        for (std::int64_t r = 0; r < job.rows; ++r) {
            auto* out = reinterpret_cast<__m256i*>(keyed::row_of(job, r) + i);
            _mm256_stream_si256(out, a);
            _mm256_stream_si256(out + 1, b);
        }
        return true;
    }
    const __m256i either = _mm256_or_si256(a, b);
    if (_mm256_testz_si256(either, either)) return true;

    const __m256i opaque_a = opaque_lanes(a);
    const __m256i opaque_b = opaque_lanes(b);
    const __m256i zero = _mm256_setzero_si256();
    const int opaque_bits = lane_bits(opaque_a) | lane_bits(opaque_b) << 8;
    const int zero_bits = lane_bits(_mm256_cmpeq_epi32(a, zero)) | lane_bits(_mm256_cmpeq_epi32(b, zero)) << 8;
    if ((opaque_bits | zero_bits) != 0xFFFF) return false;  // a pixel neither zero nor opaque
    for (std::int64_t r = 0; r < job.rows; ++r) {
        auto* out = reinterpret_cast<int*>(keyed::row_of(job, r) + i);
        _mm256_maskstore_epi32(out, opaque_a, a);
        _mm256_maskstore_epi32(out + 8, opaque_b, b);
    }
    return true;
}

}  // namespace

__attribute__((target("avx2"))) bool keyed_rows_avx2(const KeyedRows& given) {
    // A copy the stores cannot alias, so that its fields stay in registers.
    const KeyedRows job = given;
    const std::int64_t head = keyed::pixels_before_line(job);
    if (!keyed::pixels(job, 0, head)) return false;

    const std::uint32_t* const src = job.src;
    const std::int32_t* const columns = job.columns;
    std::int64_t i = head;
    const std::int64_t windowed = std::min(job.count, job.window_end);
    for (; i + kLinePixels <= windowed; i += kLinePixels) {
        _mm_prefetch(keyed::ahead_of(src + columns[i]), _MM_HINT_T0);
        if (!line(job, i, window8(src, columns + i), window8(src, columns + i + 8))) return false;
    }
    for (; i + kLinePixels <= job.count; i += kLinePixels) {
        _mm_prefetch(keyed::ahead_of(src + columns[i]), _MM_HINT_T0);
        if (!line(job, i, gather8(src, columns + i), gather8(src, columns + i + 8))) return false;
    }
    return keyed::pixels(job, i, job.count);
}

}  // namespace graphics

#endif
