/*
 * Replaces a row's bytes with their differences from Paeth's predictor, with one kernel for each
 * vector level and the same result from each. paeth_row() runs the kernel that simd::fastest()
 * picks. A wide kernel takes whole steps and hands the rest to the next narrower one, down to
 * single bytes. The predictor reads unfiltered bytes only, so neighbouring bytes can be worked out
 * together; `out` must therefore not overlap `x` or `up`.
 */
#include "platform/graphics/png/PaethFilter.h"

#include <cstdlib>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace png {
namespace {

// With p = a + b - c, the distances |p - a|, |p - b| and |p - c| reduce to these three. For a =
// 10, b = 20, c = 12 they are 8, 2 and 6, so b is taken. Ties go to a, then b; a PNG decoder
// repeats the same choice, so the order must stay.
inline std::uint8_t predict(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

void paeth_scalar(const std::uint8_t* x, const std::uint8_t* up, std::uint8_t* out, std::size_t from,
                  std::size_t count) {
    // The difference wraps modulo 256: 5 - 250 is stored as 11. `from` must be at least 3, or x[i
    // - 3] lies before the row.
    for (std::size_t i = from; i < count; ++i)
        out[i] = static_cast<std::uint8_t>(x[i] - predict(x[i - 3], up[i], up[i - 3]));
}

#if defined(__x86_64__)
// The predictor in eight 16-bit lanes, where left + above - above left cannot overflow: the distances
// are |b - c|, |a - c| and |(b - c) + (a - c)|.
inline __m128i predict_sse2(__m128i a, __m128i b, __m128i c) {
    // SSE2 has no 16-bit absolute value, so the larger of v and -v stands in.
    const auto abs16 = [](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); };
    const __m128i b_c = _mm_sub_epi16(b, c), a_c = _mm_sub_epi16(a, c);
    const __m128i pa = abs16(b_c), pb = abs16(a_c), pc = abs16(_mm_add_epi16(b_c, a_c));
    // Strict comparisons leave ties with a, then b, as predict() does.
    const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i c_over_b = _mm_cmpgt_epi16(pb, pc);
    const __m128i b_or_c = _mm_or_si128(_mm_andnot_si128(c_over_b, b), _mm_and_si128(c_over_b, c));
    return _mm_or_si128(_mm_and_si128(not_a, b_or_c), _mm_andnot_si128(not_a, a));
}

// Sixteen bytes a step.
void paeth_sse2(const std::uint8_t* x, const std::uint8_t* up, std::uint8_t* out, std::size_t from, std::size_t count) {
    const auto load = [](const std::uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    const __m128i zero = _mm_setzero_si128();
    std::size_t i = from;
    for (; i + 16 <= count; i += 16) {
        const __m128i a = load(x + i - 3), b = load(up + i), c = load(up + i - 3);
        const __m128i low =
            predict_sse2(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
        const __m128i high =
            predict_sse2(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
        // Each lane holds one of the input bytes, so the saturating pack clamps nothing.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(load(x + i), _mm_packus_epi16(low, high)));
    }
    paeth_scalar(x, up, out, i, count);
}

__attribute__((target("avx2"))) inline __m256i predict_avx2(__m256i a, __m256i b, __m256i c) {
    const __m256i b_c = _mm256_sub_epi16(b, c), a_c = _mm256_sub_epi16(a, c);
    const __m256i pa = _mm256_abs_epi16(b_c), pb = _mm256_abs_epi16(a_c);
    const __m256i pc = _mm256_abs_epi16(_mm256_add_epi16(b_c, a_c));
    const __m256i not_a = _mm256_or_si256(_mm256_cmpgt_epi16(pa, pb), _mm256_cmpgt_epi16(pa, pc));
    // The masks fill whole lanes, so the bytewise blend never splits one.
    return _mm256_blendv_epi8(a, _mm256_blendv_epi8(b, c, _mm256_cmpgt_epi16(pb, pc)), not_a);
}

__attribute__((target("avx2"))) inline __m256i load_avx2(const std::uint8_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// Thirty-two bytes a step: widened, predicted and packed again within each 128-bit half, which keeps
// the bytes in their order.
__attribute__((target("avx2"))) void paeth_avx2(const std::uint8_t* x, const std::uint8_t* up, std::uint8_t* out,
                                                std::size_t from, std::size_t count) {
    const __m256i zero = _mm256_setzero_si256();
    std::size_t i = from;
    for (; i + 32 <= count; i += 32) {
        const __m256i a = load_avx2(x + i - 3), b = load_avx2(up + i), c = load_avx2(up + i - 3);
        const __m256i low =
            predict_avx2(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero), _mm256_unpacklo_epi8(c, zero));
        const __m256i high =
            predict_avx2(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero), _mm256_unpackhi_epi8(c, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_sub_epi8(load_avx2(x + i), _mm256_packus_epi16(low, high)));
    }
    // At most 31 bytes remain: 57 bytes go as 32, 16 and 9.
    paeth_sse2(x, up, out, i, count);
}
#endif

constexpr PaethKernel kPaeth[] = {
    {"scalar", simd::Level::scalar, paeth_scalar},
#if defined(__x86_64__)
    {"sse2", simd::Level::sse2, paeth_sse2},
    {"avx2", simd::Level::avx2, paeth_avx2},
#endif
};

}  // namespace

// The span views a constant with static storage, so it stays valid.
std::span<const PaethKernel> paeth_kernels() { return kPaeth; }

void paeth_row(const std::uint8_t* x, const std::uint8_t* up, std::uint8_t* out, std::size_t from,
               std::size_t count) noexcept {
    simd::fastest(paeth_kernels()).run(x, up, out, from, count);
}

}  // namespace png
