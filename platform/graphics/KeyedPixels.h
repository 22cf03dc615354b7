#pragma once
// The pixels of a keyed picture: each is the zero word (transparent) or has alpha 255 (opaque). The
// keying makes them so, and the blend's fast path lays such pixels without arithmetic and hands back
// any other; both take the rule from here, in its scalar and its vector forms.

#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace graphics {

inline constexpr std::uint32_t kOpaqueAlpha = 0xFF000000u;  // the fourth byte, alpha, at 255

constexpr bool is_opaque(std::uint32_t pixel) { return (pixel & kOpaqueAlpha) == kOpaqueAlpha; }
constexpr bool is_keyed(std::uint32_t pixel) { return pixel == 0 || is_opaque(pixel); }

#if defined(__x86_64__)
// All ones in the lanes that are opaque, zero elsewhere.
inline __m128i opaque_lanes(__m128i v) {
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(kOpaqueAlpha));
    return _mm_cmpeq_epi32(_mm_and_si128(v, alpha), alpha);
}
__attribute__((target("avx2"))) inline __m256i opaque_lanes(__m256i v) {
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(kOpaqueAlpha));
    return _mm256_cmpeq_epi32(_mm256_and_si256(v, alpha), alpha);
}
#endif

}  // namespace graphics
