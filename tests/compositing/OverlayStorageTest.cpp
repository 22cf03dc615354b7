// One rule for transparency, whatever way the overlay is stored: the same small picture, with
// transparent and opaque pixels, stored every way the decoder reads that can hold it, is used as the
// overlay of a click. Each must let the background through at exactly the transparent pixels and
// paint the same colours at the opaque ones. Stored with 24 bits or fewer, a transparent pixel is
// black; with 32 bits, the zero word; where colour is stored straight beside its alpha (64 bits,
// PNG), it keeps a colour of its own under alpha 0, which must not show.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "compositing/Compose.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/Rect.h"
#include "tests/support/BitmapPixels.h"
#include "tests/support/TempDir.h"
#include "tools/bmpwrite/BmpWriter.h"
#include "tools/bmpwrite/EmbeddedStreams.h"
#include "tools/bmpwrite/Encoders.h"
#include "tools/bmpwrite/Rows.h"

namespace {

using bmpwrite::BmpFields;
using Bytes = std::vector<std::uint8_t>;

constexpr int kWidth = 4, kHeight = 2;
constexpr std::uint32_t kClear = 0xFFFFFFFF;  // a transparent pixel in the pictures below
constexpr std::uint32_t kRed = 0xFF0000, kWhite = 0xFFFFFF, kBlue = 0x0000FF;

// 0x00RRGGBB pixels row by row from the top, kClear where transparent. Colours are 0 or 255 in each
// channel, which every storage holds exactly.
const std::vector<std::uint32_t> kColour{kClear, kRed, kClear, kWhite, kBlue, kClear, kWhite, kRed};
// The same picture for storages of black and white or grey alone.
const std::vector<std::uint32_t> kGrey{kClear, kWhite, kClear, kWhite, kWhite, kClear, kWhite, kWhite};

// The straight colour a transparent pixel keeps where a format stores one: magenta.
constexpr std::uint32_t kHidden = 0xFF00FF;

struct Storage {
    std::string name;
    const std::vector<std::uint32_t>* picture;
    std::function<Bytes(const std::vector<std::uint32_t>&)> write;
};

void PrintTo(const Storage& s, std::ostream* os) { *os << s.name; }

// Each pixel through `f(rgb, transparent)`.
template <class T, class F>
std::vector<T> each(const std::vector<std::uint32_t>& picture, F f) {
    std::vector<T> out;
    for (const std::uint32_t p : picture) out.push_back(f(p == kClear ? 0u : p, p == kClear));
    return out;
}

// Palette indices: black (transparent) first, then the colours in order of appearance.
struct Indexed {
    std::vector<std::uint32_t> palette{0};
    std::vector<std::uint8_t> indices;
};

Indexed indexed(const std::vector<std::uint32_t>& picture) {
    Indexed out;
    for (const std::uint32_t p : picture) {
        const std::uint32_t rgb = p == kClear ? 0 : p;
        std::size_t i = 0;
        while (i < out.palette.size() && out.palette[i] != rgb) ++i;
        if (i == out.palette.size()) out.palette.push_back(rgb);
        out.indices.push_back(static_cast<std::uint8_t>(i));
    }
    return out;
}

Bytes palette_bmp(const std::vector<std::uint32_t>& picture, std::uint16_t bits, std::uint32_t header_size) {
    const Indexed ix = indexed(picture);
    BmpFields s;
    s.width = kWidth;
    s.height = kHeight;
    s.bit_count = bits;
    s.header_size = header_size;
    s.palette = ix.palette;
    s.pixel_data = bmpwrite::pack_indexed(kWidth, kHeight, ix.indices, bits);
    return bmpwrite::write_bmp(s);
}

// RLE8 or RLE4, bottom-up: a run of one for each pixel, an end of line after each row but the last, an
// end of bitmap.
Bytes rle_bmp(const std::vector<std::uint32_t>& picture, std::uint32_t compression) {
    const Indexed ix = indexed(picture);
    BmpFields s;
    s.width = kWidth;
    s.height = kHeight;
    s.bit_count = compression == bmpwrite::BI_RLE8 ? 8 : 4;
    s.compression = compression;
    s.palette = ix.palette;
    for (int y = kHeight - 1; y >= 0; --y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::uint8_t index = ix.indices[static_cast<std::size_t>(y * kWidth + x)];
            s.pixel_data.insert(s.pixel_data.end(),
                                {1, static_cast<std::uint8_t>(s.bit_count == 8 ? index : index << 4)});
        }
        s.pixel_data.insert(s.pixel_data.end(), {0, static_cast<std::uint8_t>(y == 0 ? 1 : 0)});
    }
    return bmpwrite::write_bmp(s);
}

// 16 or 32 bits a pixel: each pixel's word from its colour and whether it is transparent.
Bytes direct_bmp(const std::vector<std::uint32_t>& picture, std::uint16_t bits, std::uint32_t compression,
                 std::array<std::uint32_t, 4> masks, const std::function<std::uint32_t(std::uint32_t, bool)>& word) {
    BmpFields s;
    s.width = kWidth;
    s.height = kHeight;
    s.bit_count = bits;
    s.compression = compression;
    s.header_size = compression == bmpwrite::BI_RGB ? 40 : 56;
    s.masks = masks;
    s.pixel_data = bmpwrite::pack_direct(kWidth, kHeight, each<std::uint32_t>(picture, word), bits / 8);
    return bmpwrite::write_bmp(s);
}

std::uint32_t rgb555(std::uint32_t rgb, bool) {
    return (rgb >> 19 & 0x1F) << 10 | (rgb >> 11 & 0x1F) << 5 | (rgb >> 3 & 0x1F);
}
std::uint32_t rgb565(std::uint32_t rgb, bool) {
    return (rgb >> 19 & 0x1F) << 11 | (rgb >> 10 & 0x3F) << 5 | (rgb >> 3 & 0x1F);
}
// A 32-bit word: the zero word where transparent, else the colour with 255 as alpha.
std::uint32_t argb(std::uint32_t rgb, bool clear) { return clear ? 0 : 0xFF000000 | rgb; }

Bytes bmp64(const std::vector<std::uint32_t>& picture) {
    // Channels in 2.13 fixed point, linear light: 255 is 1.0 (8192) in both encodings.
    const auto fixed = [](std::uint32_t byte) { return std::uint64_t{byte == 0 ? 0u : 8192u}; };
    BmpFields s;
    s.width = kWidth;
    s.height = kHeight;
    s.bit_count = 64;
    s.pixel_data =
        bmpwrite::pack_direct64(kWidth, kHeight, each<std::uint64_t>(picture, [&](std::uint32_t rgb, bool clear) {
                                    const std::uint32_t c = clear ? kHidden : rgb;
                                    return fixed(c & 0xFF) | fixed(c >> 8 & 0xFF) << 16 | fixed(c >> 16 & 0xFF) << 32 |
                                           std::uint64_t{clear ? 0u : 8192u} << 48;
                                }));
    return bmpwrite::write_bmp(s);
}

Bytes png_bmp(bmpwrite::PngPicture png) {
    png.width = kWidth;
    png.height = kHeight;
    return bmpwrite::write_bmp(
        bmpwrite::embedded_picture(bmpwrite::BI_PNG, kWidth, kHeight, bmpwrite::png_stream(png)));
}

// R,G,B(,A) or grey(,A) samples at 8 or 16 bits; transparent pixels keep the hidden colour.
Bytes png_samples(const std::vector<std::uint32_t>& picture, int colour_type, int depth) {
    bmpwrite::PngPicture png;
    png.colour_type = colour_type;
    png.bit_depth = depth;
    const std::uint16_t scale = depth == 16 ? 257 : 1;
    for (const std::uint32_t p : picture) {
        const bool clear = p == kClear;
        const std::uint32_t c = clear ? kHidden : p;
        const auto sample = [&](std::uint32_t v) { return static_cast<std::uint16_t>((v & 0xFF) * scale); };
        if (colour_type == 4) {
            png.samples.push_back(sample(clear ? 0x99 : c));
        } else {
            png.samples.insert(png.samples.end(), {sample(c >> 16), sample(c >> 8), sample(c)});
        }
        png.samples.push_back(sample(clear ? 0 : 255));
    }
    return png_bmp(png);
}

// RGB or grey with one colour named transparent by tRNS: the hidden magenta, or grey 0x99.
Bytes png_keyed(const std::vector<std::uint32_t>& picture, int colour_type, int depth) {
    bmpwrite::PngPicture png;
    png.colour_type = colour_type;
    png.bit_depth = depth;
    const std::uint16_t scale = depth == 16 ? 257 : 1;
    const std::uint32_t key = colour_type == 0 ? 0x999999 : kHidden;
    for (const std::uint32_t p : picture) {
        const std::uint32_t c = p == kClear ? key : p;
        if (colour_type == 0) {
            png.samples.push_back(static_cast<std::uint16_t>((c & 0xFF) * scale));
        } else {
            for (const int shift : {16, 8, 0})
                png.samples.push_back(static_cast<std::uint16_t>((c >> shift & 0xFF) * scale));
        }
    }
    if (colour_type == 0) {
        png.transparent = {static_cast<std::uint16_t>(0x99 * scale)};
    } else {
        png.transparent = {static_cast<std::uint16_t>(0xFF * scale), 0, static_cast<std::uint16_t>(0xFF * scale)};
    }
    return png_bmp(png);
}

// A palette whose first entry, the hidden magenta, has alpha 0 in tRNS.
Bytes png_palette(const std::vector<std::uint32_t>& picture) {
    Indexed ix = indexed(picture);
    ix.palette[0] = kHidden;
    bmpwrite::PngPicture png;
    png.colour_type = 3;
    png.bit_depth = 8;
    png.palette = ix.palette;
    png.palette_alpha = {0};
    for (const std::uint8_t i : ix.indices) png.samples.push_back(i);
    return png_bmp(png);
}

std::vector<Storage> storages() {
    using bmpwrite::BI_ALPHABITFIELDS;
    using bmpwrite::BI_BITFIELDS;
    using bmpwrite::BI_RGB;
    const auto* colour = &kColour;
    const auto* grey = &kGrey;
    const std::array<std::uint32_t, 4> standard{0xFF0000, 0xFF00, 0xFF, 0};
    return {
        {"Bits1", grey, [](const auto& p) { return palette_bmp(p, 1, 40); }},
        {"Bits1Huffman", grey,
         [](const auto& p) {
             BmpFields s;
             s.width = kWidth;
             s.height = kHeight;
             s.bit_count = 1;
             s.header_size = 64;
             s.compression = bmpwrite::BCA_HUFFMAN1D;
             s.palette = {0xFFFFFF, 0};  // the fax code's white is 0
             s.pixel_data = bmpwrite::huffman_1d(kWidth, kHeight, each<std::uint8_t>(p, [](std::uint32_t, bool clear) {
                                                     return static_cast<std::uint8_t>(clear ? 1 : 0);
                                                 }));
             return bmpwrite::write_bmp(s);
         }},
        {"Bits2", colour, [](const auto& p) { return palette_bmp(p, 2, 40); }},
        {"Bits4", colour, [](const auto& p) { return palette_bmp(p, 4, 40); }},
        {"Bits8", colour, [](const auto& p) { return palette_bmp(p, 8, 40); }},
        {"Bits8Os2Core", colour, [](const auto& p) { return palette_bmp(p, 8, 12); }},
        {"Rle4", colour, [](const auto& p) { return rle_bmp(p, bmpwrite::BI_RLE4); }},
        {"Rle8", colour, [](const auto& p) { return rle_bmp(p, bmpwrite::BI_RLE8); }},
        {"Rle24Os2", colour,
         [](const auto& p) {
             BmpFields s;
             s.width = kWidth;
             s.height = kHeight;
             s.header_size = 64;
             s.compression = bmpwrite::BCA_RLE24;
             s.pixel_data =
                 bmpwrite::rle24(kWidth, kHeight, each<std::uint32_t>(p, [](std::uint32_t rgb, bool) { return rgb; }));
             return bmpwrite::write_bmp(s);
         }},
        {"Bits16", colour, [](const auto& p) { return direct_bmp(p, 16, BI_RGB, {}, rgb555); }},
        {"Bits16Masks565", colour,
         [](const auto& p) {
             return direct_bmp(p, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x1F, 0}, rgb565);
         }},
        // 1-5-5-5 with an alpha bit: 16-bit alpha is not kept, black is transparent.
        {"Bits16AlphaMask", colour,
         [](const auto& p) {
             return direct_bmp(p, 16, BI_BITFIELDS, {0x7C00, 0x03E0, 0x1F, 0x8000},
                               [](std::uint32_t rgb, bool clear) { return rgb555(rgb, clear) | (clear ? 0 : 0x8000); });
         }},
        {"Bits24", colour,
         [](const auto& p) {
             return bmpwrite::bmp24(kWidth, kHeight,
                                    each<std::uint32_t>(p, [](std::uint32_t rgb, bool) { return rgb; }));
         }},
        {"Bits32", colour,
         [](const auto& p) { return bmpwrite::bmp32(kWidth, kHeight, each<std::uint32_t>(p, argb)); }},
        {"Bits32Masks", colour, [standard](const auto& p) { return direct_bmp(p, 32, BI_BITFIELDS, standard, argb); }},
        {"Bits32AlphaBitfields", colour,
         [](const auto& p) {
             return direct_bmp(p, 32, BI_ALPHABITFIELDS, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, argb);
         }},
        // R,G,B,A from the top byte down: the channels are extracted, alpha included.
        {"Bits32RgbaMasks", colour,
         [](const auto& p) {
             return direct_bmp(p, 32, BI_BITFIELDS, {0xFF000000, 0xFF0000, 0xFF00, 0xFF},
                               [](std::uint32_t rgb, bool clear) { return clear ? 0u : rgb << 8 | 0xFF; });
         }},
        {"Bits64", colour, bmp64},
        {"PngRgba", colour, [](const auto& p) { return png_samples(p, 6, 8); }},
        {"PngRgba16", colour, [](const auto& p) { return png_samples(p, 6, 16); }},
        {"PngGreyAlpha", grey, [](const auto& p) { return png_samples(p, 4, 8); }},
        {"PngGreyAlpha16", grey, [](const auto& p) { return png_samples(p, 4, 16); }},
        {"PngPaletteTrns", colour, png_palette},
        {"PngRgbTrns", colour, [](const auto& p) { return png_keyed(p, 2, 8); }},
        {"PngRgb16Trns", colour, [](const auto& p) { return png_keyed(p, 2, 16); }},
        {"PngGreyTrns", grey, [](const auto& p) { return png_keyed(p, 0, 8); }},
    };
}

class OverlayStorage : public ::testing::TestWithParam<Storage> {};

TEST_P(OverlayStorage, LetsTheBackgroundThroughAtTheTransparentPixelsOnly) {
    const Storage& storage = GetParam();
    const std::vector<std::uint32_t> background{0x102030, 0x405060, 0x708090, 0xA0B0C0,
                                                0x112233, 0x445566, 0x778899, 0xAABBCC};
    support::TempDir dir("keyblend-overlay-storage");
    bmpwrite::write_file(dir.file("background.bmp"), bmpwrite::bmp24(kWidth, kHeight, background));
    bmpwrite::write_file(dir.file("overlay.bmp"), storage.write(*storage.picture));

    // The click's own composition.
    TBitmap back;
    ASSERT_TRUE(compose(dir.file("background.bmp"), dir.file("overlay.bmp"), back));

    std::vector<std::uint32_t> expected;
    for (std::size_t i = 0; i < background.size(); ++i) {
        const std::uint32_t p = (*storage.picture)[i];
        expected.push_back(p == kClear ? background[i] : 0xFF000000 | p);
    }
    EXPECT_EQ(support::pixels_of(back), expected);
}

// `part` of the whole composition's pixels, rows from the top.
std::vector<std::uint32_t> crop(TBitmap& whole, const graphics::Rect& part) {
    std::vector<std::uint32_t> pixels;
    for (std::int64_t y = part.y; y < part.bottom(); ++y) {
        const auto* row = static_cast<const std::uint32_t*>(whole.ScanLine(static_cast<int>(y)));
        pixels.insert(pixels.end(), row + part.x, row + part.right());
    }
    return pixels;
}

// A region of the composition, as the window composes what it shows, is that crop of the whole one,
// whether the storage holds the background (read in part) or the overlay (scaled, sampled in part).
TEST_P(OverlayStorage, ARegionIsThatCropOfTheWholeComposition) {
    const Storage& storage = GetParam();
    support::TempDir dir("keyblend-overlay-region");
    std::vector<std::uint32_t> small, large;
    for (int i = 0; i < 9; ++i) small.push_back(i % 4 == 0 ? 0u : 0x203040u * static_cast<std::uint32_t>(i));
    for (int i = 0; i < 11 * 7; ++i) large.push_back(0x010203u * static_cast<std::uint32_t>(i + 1));
    const struct {
        const char* roles;
        Bytes background, overlay;
        std::vector<graphics::Rect> regions;  // corners, the middle, the whole and past its edges
    } cases[] = {
        {"as the background",
         storage.write(*storage.picture),
         bmpwrite::bmp24(3, 3, small),
         {{0, 0, 2, 1}, {2, 0, 2, 1}, {0, 1, 2, 1}, {2, 1, 2, 1}, {1, 0, 2, 2}, {0, 0, 4, 2}, {3, 1, 9, 9}}},
        {"as the overlay",
         bmpwrite::bmp24(11, 7, large),
         storage.write(*storage.picture),
         {{0, 0, 4, 3}, {7, 0, 4, 3}, {0, 4, 4, 3}, {7, 4, 4, 3}, {3, 2, 5, 3}, {0, 0, 11, 7}, {10, 6, 5, 5}}},
    };
    for (const auto& c : cases) {
        bmpwrite::write_file(dir.file("background.bmp"), c.background);
        bmpwrite::write_file(dir.file("overlay.bmp"), c.overlay);
        TBitmap whole;
        ASSERT_TRUE(compose(dir.file("background.bmp"), dir.file("overlay.bmp"), whole)) << c.roles;
        for (const graphics::Rect& region : c.regions) {
            const graphics::Rect part = graphics::intersection(region, {0, 0, whole.Width(), whole.Height()});
            TBitmap shown;
            ASSERT_TRUE(compose_region(dir.file("background.bmp"), dir.file("overlay.bmp"), shown, region))
                << c.roles << ", region at " << region.x << "," << region.y;
            const graphics::PartOf at = shown.Part();
            EXPECT_EQ(std::vector<std::int64_t>({at.x, at.y, at.width, at.height, at.whole_width, at.whole_height}),
                      std::vector<std::int64_t>({part.x, part.y, part.w, part.h, whole.Width(), whole.Height()}))
                << c.roles << ", region at " << region.x << "," << region.y;
            EXPECT_EQ(support::pixels_of(shown), crop(whole, part))
                << c.roles << ", region at " << region.x << "," << region.y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryStorage, OverlayStorage, ::testing::ValuesIn(storages()),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
