#pragma once
// The cases of one click's pixel work: an overlay keyed and blended over a background, and the
// pixels that must come out. Shared by the test on in-memory surfaces and the test through BMP files.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace composite_cases {

struct Case {
    std::string name;
    int overlay_bits;  // 24 or 32: how the overlay is stored in its file
    int overlay_width, overlay_height;
    std::vector<std::uint32_t> overlay;  // 24-bit: 0x00RRGGBB; 32-bit: 0xAARRGGBB; rows from the top
    int background_width, background_height;
    std::vector<std::uint32_t> background;  // stored with 24 bits: 0x00RRGGBB
    std::vector<std::uint32_t> expected;    // the background's 32-bit words afterwards
};

// gtest names a failing case by this rather than by its bytes.
inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

inline constexpr std::uint32_t opaque(std::uint32_t rgb) { return 0xFF000000u | rgb; }

// clang-format off
inline std::vector<Case> all() {
    const std::uint32_t a = 0x102030, b = 0x405060, c = 0x708090, d = 0xA0B0C0, e = 0xD0E0F0, f = 0x0A0B0C;
    const std::uint32_t g = 0x1A1B1C, h = 0x2A2B2C;
    const std::vector<std::uint32_t> bg9{0x111111, 0x222222, 0x333333, 0x444444, 0x555555,
                                         0x666666, 0x777777, 0x888888, 0x999999};
    return {
        {"BlackLetsBackgroundThrough", 24, 2, 1, {0x000000, 0x00FF00}, 2, 1, {0x112233, 0x445566},
         {0x00112233, opaque(0x00FF00)}},
        {"BlueOneCovers", 24, 1, 1, {0x000001}, 1, 1, {0xABCDEF}, {opaque(0x000001)}},
        {"AllBlackLeavesBackground", 24, 2, 2, {0, 0, 0, 0}, 3, 3, bg9, bg9},
        // 2 x 2 over 4 x 4: each overlay pixel covers a 2 x 2 block.
        {"NoBlackGivesScaledOverlay", 24, 2, 2, {a, b, c, d}, 4, 4, std::vector<std::uint32_t>(16, 0x777777),
         {opaque(a), opaque(a), opaque(b), opaque(b), opaque(a), opaque(a), opaque(b), opaque(b),
          opaque(c), opaque(c), opaque(d), opaque(d), opaque(c), opaque(c), opaque(d), opaque(d)}},
        {"ThirtyTwoBitOpaqueBlackCovers", 32, 2, 1, {0xFF000000, 0xFF000000 | a}, 2, 1, {0x445566, 0x778899},
         {0xFF000000, opaque(a)}},
        {"ThirtyTwoBitHalfAlphaBecomesOpaque", 32, 3, 1, {0x80000000 | a, 0x00000000, 0x80FFFFFF}, 3, 1,
         {0x445566, 0x778899, 0x010203}, {opaque(a), 0x00778899, 0xFFFFFFFF}},
        {"OnePixelCoversEverything", 24, 1, 1, {0x336699}, 3, 2, std::vector<std::uint32_t>(6, 0x123456),
         std::vector<std::uint32_t>(6, opaque(0x336699))},
        // Down by 2 in both directions: centres 0.5 and 1.5 land on source 1 and 3, row 1.
        {"ScaledDown", 24, 4, 2, {a, b, c, d, e, f, g, h}, 2, 1, {0x111111, 0x222222}, {opaque(f), opaque(h)}},
        // 3 -> 5: source positions 0.3, 0.9, 1.5, 2.1, 2.7.
        {"ScaledUpByFiveThirds", 24, 3, 1, {a, b, c}, 5, 1, std::vector<std::uint32_t>(5, 0x111111),
         {opaque(a), opaque(a), opaque(b), opaque(c), opaque(c)}},
        // 5 -> 3: source positions 0.83, 2.5, 4.17.
        {"ScaledDownByFiveThirds", 24, 5, 1, {a, b, c, d, e}, 3, 1, {0x111111, 0x222222, 0x333333},
         {opaque(a), opaque(c), opaque(e)}},
        // Widths 2 -> 3 (positions 0.33, 1, 1.67) and heights 3 -> 2 (positions 0.75, 2.25), with a black
        // pixel keeping the background where it lands.
        {"ScaledUpAcrossDownAlong", 24, 2, 3, {a, b, c, d, 0x000000, f}, 3, 2,
         {0x111111, 0x222222, 0x333333, 0x444444, 0x555555, 0x666666},
         {opaque(a), opaque(b), opaque(b), 0x00444444, opaque(f), opaque(f)}},
    };
}
// clang-format on

}  // namespace composite_cases
