/*
 * Packs 4-byte pixels into 3 bytes, dropping the fourth, with the output byte order fixed at
 * compile time by template arguments. Each order has its own kernel table, from which the public
 * function runs the entry simd::fastest picks. The vector kernel leaves its remainder to the
 * scalar one, so both write the same bytes for any count.
 */
#include "platform/graphics/PixelLines.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace graphics {
namespace {

// The output pixel's three bytes are the input pixel's bytes B0, B1 and B2.
template <int B0, int B1, int B2>
void narrow_scalar(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, in += 4, out += 3) {
        // The buffers must not overlap: with B0 = 2 and out equal to in, this store would destroy
        // in[0] before the third one reads it.
        out[0] = in[B0];
        out[1] = in[B1];
        out[2] = in[B2];
    }
}

#if defined(__x86_64__)
// 16 pixels (64 bytes in, 48 out, both exact) per step: each group of four packed into its first 12
// bytes by one shuffle, the four groups then joined into three stores.
template <int B0, int B1, int B2>
__attribute__((target("ssse3"))) void narrow_ssse3(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    // An index with its top bit set yields a zero byte, so each group's last four bytes are clear
    // and the ORs below can merge neighbours.
    const __m128i pack = _mm_setr_epi8(B0, B1, B2, 4 + B0, 4 + B1, 4 + B2, 8 + B0, 8 + B1, 8 + B2, 12 + B0, 12 + B1,
                                       12 + B2, -128, -128, -128, -128);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const auto* s = reinterpret_cast<const __m128i*>(in + 4 * i);
        const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(s), pack);
        const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(s + 1), pack);
        const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(s + 2), pack);
        const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(s + 3), pack);
        auto* o = reinterpret_cast<__m128i*>(out + 3 * i);
        _mm_storeu_si128(o, _mm_or_si128(a, _mm_slli_si128(b, 12)));
        // Bytes 4 to 11 of b, then 0 to 7 of c.
        _mm_storeu_si128(o + 1, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        _mm_storeu_si128(o + 2, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
    }
    // At most 15 pixels remain: for count 35, i is 32 and three are left, read from in + 128 and
    // written at out + 96.
    narrow_scalar<B0, B1, B2>(in + 4 * i, out + 3 * i, count - i);
}
#endif

constexpr LineKernel kToRgb[] = {
    {"scalar", simd::Level::scalar, narrow_scalar<2, 1, 0>},
#if defined(__x86_64__)
    {"ssse3", simd::Level::ssse3, narrow_ssse3<2, 1, 0>},
#endif
};

constexpr LineKernel kToBgr[] = {
    {"scalar", simd::Level::scalar, narrow_scalar<0, 1, 2>},
#if defined(__x86_64__)
    {"ssse3", simd::Level::ssse3, narrow_ssse3<0, 1, 2>},
#endif
};

}  // namespace

std::span<const LineKernel> bgra_to_rgb_kernels() { return kToRgb; }
std::span<const LineKernel> bgra_to_bgr_kernels() { return kToBgr; }

void bgra_to_rgb(const std::uint8_t* in, std::uint8_t* out, std::size_t count) noexcept {
    simd::fastest(bgra_to_rgb_kernels()).run(in, out, count);
}

void bgra_to_bgr(const std::uint8_t* in, std::uint8_t* out, std::size_t count) noexcept {
    simd::fastest(bgra_to_bgr_kernels()).run(in, out, count);
}

}  // namespace graphics
