#include "platform/graphics/bmp/RowConverters.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace bmp {

Channel::Channel(std::uint32_t mask)
    : mask_(mask), shift_(mask == 0 ? 0 : std::countr_zero(mask)), max_(std::uint64_t{mask} >> shift_) {
    if (max_ != 0 && max_ <= 0xFFFF) {
        table_.resize(max_ + 1);
        for (std::uint64_t v = 0; v <= max_; ++v) table_[v] = scale(v);
    }
}

namespace {

void convert_24_scalar(const std::uint8_t* src, std::uint32_t* dst, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) dst[i] = bgr(src[3 * i], src[3 * i + 1], src[3 * i + 2]);
}

#if defined(__x86_64__)
// Streaming stores need 16-byte aligned words; a row starts 4-byte aligned, so at most 3 words of
// `count` lead up to the first aligned one.
std::size_t words_before_streaming(const std::uint32_t* dst, std::size_t count) {
    return std::min(count, (16 - (reinterpret_cast<std::uintptr_t>(dst) & 15)) / 4 % 4);
}

// The common case of a large picture, at memory speed: 16 pixels (48 stored bytes, read exactly) per
// step, each group of four spread into four words by one byte shuffle that also clears the fourth byte.
__attribute__((target("ssse3"))) void convert_24_ssse3(const std::uint8_t* src, std::uint32_t* dst, std::size_t count) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
    std::size_t i = words_before_streaming(dst, count);
    convert_24_scalar(src, dst, i);
    for (; i + 16 <= count; i += 16) {
        const std::uint8_t* s = src + 3 * i;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
        auto* d = reinterpret_cast<__m128i*>(dst + i);
        _mm_stream_si128(d, _mm_shuffle_epi8(a, spread));
        _mm_stream_si128(d + 1, _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), spread));
        _mm_stream_si128(d + 2, _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), spread));
        _mm_stream_si128(d + 3, _mm_shuffle_epi8(_mm_srli_si128(c, 4), spread));
    }
    _mm_sfence();
    convert_24_scalar(src + 3 * i, dst + i, count - i);
}
#endif

void copy_32_scalar(const std::uint8_t* src, std::uint32_t* dst, std::size_t count) {
    std::memcpy(dst, src, count * 4);
}

#if defined(__x86_64__)
// The picture is written once and read back only after the whole file, so its lines need not pass
// through the cache.
void copy_32_sse2(const std::uint8_t* src, std::uint32_t* dst, std::size_t count) {
    std::size_t i = words_before_streaming(dst, count);
    copy_32_scalar(src, dst, i);
    for (; i + 4 <= count; i += 4) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i)));
    }
    _mm_sfence();
    copy_32_scalar(src + 4 * i, dst + i, count - i);
}
#endif

constexpr RowKernel kSpread24[] = {
    {"scalar", simd::Level::scalar, convert_24_scalar},
#if defined(__x86_64__)
    {"ssse3", simd::Level::ssse3, convert_24_ssse3},
#endif
};

constexpr RowKernel kCopy32[] = {
    {"scalar", simd::Level::scalar, copy_32_scalar},
#if defined(__x86_64__)
    {"sse2", simd::Level::sse2, copy_32_sse2},
#endif
};

}  // namespace

std::span<const RowKernel> spread_24_kernels() { return kSpread24; }
std::span<const RowKernel> copy_32_kernels() { return kCopy32; }

namespace {

constexpr int kFixedOne = 8192;  // 1.0 with 13 fraction bits

// 255 times the sRGB encoding of every linear value from 0 to 1 that 64-bit pixels can hold.
std::array<double, kFixedOne + 1> make_srgb_table() {
    std::array<double, kFixedOne + 1> table{};
    for (int v = 0; v <= kFixedOne; ++v) {
        const double linear = static_cast<double>(v) / kFixedOne;
        const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
        table[static_cast<std::size_t>(v)] = 255 * encoded;
    }
    return table;
}

// A stored channel clamped to 0 .. 1.0.
int unit(const std::uint8_t* p) { return std::clamp<int>(static_cast<std::int16_t>(le16(p)), 0, kFixedOne); }

}  // namespace

// The files store colour straight, not premultiplied (their writers keep colour under alpha 0, a
// transparent edge included). Premultiplying here makes such pixels the zero word, which is what the
// keying takes for transparent, and gives the blend the premultiplied pixels it expects. It is done in
// sRGB bytes, as for any straight 8-bit picture, so that no colour byte exceeds its alpha.
void convert_64(const std::uint8_t* src, std::uint32_t* dst, std::size_t count) {
    static const std::array<double, kFixedOne + 1> kSrgb = make_srgb_table();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = src + 8 * i;
        const int a = unit(p + 6);
        const double coverage = static_cast<double>(a) / kFixedOne;
        const auto channel = [&](const std::uint8_t* c) {
            return static_cast<std::uint32_t>(kSrgb[static_cast<std::size_t>(unit(c))] * coverage + 0.5);
        };
        const auto alpha = static_cast<std::uint32_t>((a * 255 + kFixedOne / 2) / kFixedOne);
        dst[i] = channel(p) | channel(p + 2) << 8 | channel(p + 4) << 16 | alpha << 24;
    }
}

}  // namespace bmp
