#pragma once
// What the pixel readers rely on to turn stored rows into the picture's 32-bit words: palette lookup,
// channel extraction with widening, 24-bit spreading and the 32-bit copy.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/graphics/bmp/Bytes.h"
#include "platform/simd/SimdLevel.h"

namespace bmp {

// A row converter turns `count` pixels from the stored bytes at `src` into 32-bit words at `dst`.
// Rows are split only at multiples of 8 pixels, so packed pixels always start on a byte.
using RowConverter = void (*)(const std::uint8_t* src, std::uint32_t* dst, std::size_t count);
using ConvertRow = std::function<void(const std::uint8_t* src, std::uint32_t* dst, std::size_t count)>;

using RowKernel = simd::Kernel<RowConverter>;

// 24-bit B,G,R into words with the fourth byte 0; every kernel, plainest first.
std::span<const RowKernel> spread_24_kernels();

// 32-bit words as stored; every kernel, plainest first.
std::span<const RowKernel> copy_32_kernels();

// 64-bit pixels: B, G, R, A as signed 16-bit fixed point with 13 fraction bits, colour in linear light
// and not premultiplied. Out come sRGB bytes premultiplied by the alpha, and the alpha as the fourth byte.
void convert_64(const std::uint8_t* src, std::uint32_t* dst, std::size_t count);

// Packed palette indices, the leftmost pixel in the highest bits.
template <unsigned Bits>
void convert_indexed(const std::array<std::uint32_t, 256>& palette, const std::uint8_t* src, std::uint32_t* dst,
                     std::size_t count) {
    constexpr unsigned kPerByte = 8 / Bits;
    constexpr unsigned kIndexMask = (1u << Bits) - 1;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned shift = (kPerByte - 1 - static_cast<unsigned>(i % kPerByte)) * Bits;
        dst[i] = palette[(unsigned{src[i / kPerByte]} >> shift) & kIndexMask];
    }
}

// One colour channel of a 16- or 32-bit pixel, brought to 8 bits by rounding v * 255 / (2^n - 1).
class Channel {
public:
    explicit Channel(std::uint32_t mask);

    std::uint32_t operator()(std::uint32_t word) const {
        if (max_ == 0) return 0;
        const std::uint64_t v = (word & mask_) >> shift_;
        return table_.empty() ? scale(v) : table_[v];
    }

private:
    // The exact quotient never lies halfway (2^n - 1 is odd), so this is rounding to nearest.
    std::uint8_t scale(std::uint64_t v) const { return static_cast<std::uint8_t>((v * 510 + max_) / (2 * max_)); }

    std::uint32_t mask_;
    int shift_;
    std::uint64_t max_;
    std::vector<std::uint8_t> table_;
};

// 16- or 32-bit words whose channels the masks pick out; an empty alpha mask gives the fourth byte 0.
struct MaskConverter {
    Channel red, green, blue, alpha;
    unsigned bytes;  // 2 or 4

    void operator()(const std::uint8_t* src, std::uint32_t* dst, std::size_t count) const {
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t word = bytes == 2 ? le16(src + 2 * i) : le32(src + 4 * i);
            dst[i] = blue(word) | green(word) << 8 | red(word) << 16 | alpha(word) << 24;
        }
    }
};

}  // namespace bmp
