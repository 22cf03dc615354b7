// The keyed rows with SSE2, which every x86-64 processor has: a cache line (16 pixels) at a time.

#include "platform/graphics/KeyedOver.h"

#if defined(__x86_64__)

#include <emmintrin.h>

#include <cstdint>

namespace graphics {
namespace {

using keyed::kLinePixels;

// Four samples. SSE2 has neither gather nor a variable permutation: one load serves only where the four
// samples are four neighbouring source pixels (the same size), otherwise they are read one by one.
inline __m128i sample4(const std::uint32_t* src, const std::int32_t* c) {
    if (c[1] == c[0] + 1 && c[2] == c[0] + 2 && c[3] == c[0] + 3) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + c[0]));
    }
    return _mm_set_epi32(static_cast<int>(src[c[3]]), static_cast<int>(src[c[2]]), static_cast<int>(src[c[1]]),
                         static_cast<int>(src[c[0]]));
}

inline int lane_bits(__m128i mask) { return _mm_movemask_ps(_mm_castsi128_ps(mask)); }

}  // namespace

bool keyed_rows_sse2(const KeyedRows& given) {
    // A copy the stores cannot alias, so that its fields stay in registers.
    const KeyedRows job = given;
    const std::int64_t head = keyed::pixels_before_line(job);
    if (!keyed::pixels(job, 0, head)) return false;

    std::int64_t i = head;
    for (; i + kLinePixels <= job.count; i += kLinePixels) {
        _mm_prefetch(keyed::ahead_of(job.src + job.columns[i]), _MM_HINT_T0);
        alignas(16) std::uint32_t v[kLinePixels];
        int opaque_bits = 0;
        int zero_bits = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i quad = sample4(job.src, job.columns + i + 4 * k);
            _mm_store_si128(reinterpret_cast<__m128i*>(v + 4 * k), quad);
            opaque_bits |= lane_bits(opaque_lanes(quad)) << (4 * k);
            zero_bits |= lane_bits(_mm_cmpeq_epi32(quad, _mm_setzero_si128())) << (4 * k);
        }
        if ((opaque_bits | zero_bits) != 0xFFFF) return false;  // a pixel neither zero nor opaque
        if (zero_bits == 0xFFFF) continue;                      // all transparent: leave the line alone
        for (std::int64_t r = 0; r < job.rows; ++r) {
            std::uint32_t* out = keyed::row_of(job, r) + i;
            if (opaque_bits == 0xFFFF) {
                for (int k = 0; k < 4; ++k) {
                    _mm_stream_si128(reinterpret_cast<__m128i*>(out + 4 * k),
                                     _mm_load_si128(reinterpret_cast<const __m128i*>(v + 4 * k)));
                }
                continue;
            }
            // Opaque and transparent side by side (rare: the edges of shapes): only the opaque pixels
            // are stored, so the line is never waited for.
            for (int k = 0; k < kLinePixels; ++k) {
                if ((opaque_bits >> k & 1) != 0) out[k] = v[k];
            }
        }
    }
    return keyed::pixels(job, i, job.count);
}

}  // namespace graphics

#endif
