#pragma once
// Camera-like JPEG files for the tests and fuzz seeds: a stream with an EXIF block that gives its orientation, and
// where each pixel of the upright picture comes from in the stored one, as the EXIF standard defines the eight
// orientations (by where the stored first row and first column are shown).

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace bmpwrite {

// `stream` (starting with SOI) with an APP1 EXIF segment right after SOI, as cameras write it, whose
// first directory holds a few entries and the orientation tag (0x0112, SHORT, one value) set to
// `orientation`, in the byte order asked for.
inline std::vector<std::uint8_t> with_exif_orientation(const std::vector<std::uint8_t>& stream,
                                                       std::uint16_t orientation, bool big_endian = false) {
    std::vector<std::uint8_t> tiff;
    const auto u16 = [&](unsigned v) {
        const auto hi = static_cast<std::uint8_t>(v >> 8), lo = static_cast<std::uint8_t>(v);
        tiff.insert(tiff.end(), big_endian ? std::initializer_list<std::uint8_t>{hi, lo}
                                           : std::initializer_list<std::uint8_t>{lo, hi});
    };
    const auto u32 = [&](std::uint32_t v) {
        u16(big_endian ? v >> 16 : v & 0xFFFF);
        u16(big_endian ? v & 0xFFFF : v >> 16);
    };
    tiff.insert(tiff.end(), big_endian ? std::initializer_list<std::uint8_t>{'M', 'M'}
                                       : std::initializer_list<std::uint8_t>{'I', 'I'});
    u16(42);
    u32(8);  // the first directory, right after this header
    u16(3);  // its entries: make (ASCII, inline), orientation, x resolution's offset (not followed)
    const auto entry = [&](unsigned tag, unsigned type, std::uint32_t count) {
        u16(tag);
        u16(type);
        u32(count);
    };
    entry(0x010F, 2, 4);
    tiff.insert(tiff.end(), {'C', 'a', 'm', 0});
    entry(0x0112, 3, 1);
    u16(orientation);
    u16(0);
    entry(0x011A, 5, 1);
    u32(1000);
    u32(0);  // no next directory
    std::vector<std::uint8_t> app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    const std::size_t length = app1.size() - 2;
    app1[2] = static_cast<std::uint8_t>(length >> 8);
    app1[3] = static_cast<std::uint8_t>(length);
    std::vector<std::uint8_t> out(stream.begin(), stream.begin() + 2);
    out.insert(out.end(), app1.begin(), app1.end());
    out.insert(out.end(), stream.begin() + 2, stream.end());
    return out;
}

// The size of the upright picture of a stored one `width` x `height`.
inline std::pair<int, int> upright_size(int orientation, int width, int height) {
    return orientation >= 5 ? std::pair{height, width} : std::pair{width, height};
}

// The stored pixel (x, y) that upright pixel (u, v) shows, for a stored picture `width` x `height`.
inline std::pair<int, int> stored_pixel(int orientation, int u, int v, int width, int height) {
    switch (orientation) {
        case 2: return {width - 1 - u, v};               // mirrored left to right
        case 3: return {width - 1 - u, height - 1 - v};  // turned half a turn
        case 4: return {u, height - 1 - v};              // mirrored top to bottom
        case 5: return {v, u};                           // first row on the left, first column on top
        case 6: return {v, height - 1 - u};              // first row on the right, first column on top
        case 7: return {width - 1 - v, height - 1 - u};  // first row on the right, first column at the bottom
        case 8: return {width - 1 - v, u};               // first row on the left, first column at the bottom
        default: return {u, v};
    }
}

// `pixels` (stored, rows from the top) as the upright picture.
inline std::vector<std::uint32_t> upright(const std::vector<std::uint32_t>& pixels, int orientation, int width,
                                          int height) {
    const auto [uw, uh] = upright_size(orientation, width, height);
    std::vector<std::uint32_t> out;
    for (int v = 0; v < uh; ++v) {
        for (int u = 0; u < uw; ++u) {
            const auto [x, y] = stored_pixel(orientation, u, v, width, height);
            out.push_back(
                pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]);
        }
    }
    return out;
}

}  // namespace bmpwrite
