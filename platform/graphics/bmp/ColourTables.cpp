#include "platform/graphics/bmp/ColourTables.h"

#include <algorithm>
#include <bit>
#include <span>
#include <string>

#include "platform/graphics/bmp/Bytes.h"
#include "platform/graphics/bmp/Codings.h"
#include "platform/graphics/bmp/Refusal.h"

namespace bmp {
namespace {

bool contiguous(std::uint32_t mask) {
    const std::uint64_t run = std::uint64_t{mask} >> std::countr_zero(mask);
    return (run & (run + 1)) == 0;
}

void check_masks(const std::array<std::uint32_t, 4>& masks, unsigned bits) {
    static constexpr const char* kNames[] = {"red", "green", "blue", "alpha"};
    const std::uint64_t room = (std::uint64_t{1} << bits) - 1;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint32_t m = masks[i];
        if (m == 0) {
            if (i == 3) continue;  // no alpha channel
            fail(std::string(kNames[i]) + " mask is " + hex(m) + " (empty)");
        }
        if (!contiguous(m)) fail(std::string(kNames[i]) + " mask " + hex(m) + " is not contiguous");
        if (m > room) {
            fail(std::string(kNames[i]) + " mask " + hex(m) + " exceeds " + decimal(std::uint64_t{bits}) + " bits");
        }
        for (std::size_t j = 0; j < i; ++j) {
            if ((masks[j] & m) != 0) {
                fail(std::string(kNames[j]) + " mask " + hex(masks[j]) + " and " + kNames[i] + " mask " + hex(m) +
                     " overlap");
            }
        }
    }
}

}  // namespace

std::uint64_t read_masks(const HeadBytes& head, Layout& layout) {
    std::uint64_t end = kFileHeaderSize + layout.header_size;
    const std::uint64_t count = layout.coding->masks;
    const bool alpha = count == 4;
    if (count > 0) {
        // The masks start right after the 40 bytes every Windows header has; those the header has no
        // room for follow it (all of them after a 40-byte one).
        const std::uint64_t inside = std::min<std::uint64_t>((layout.header_size - kInfoHeaderSize) / 4, count);
        if (inside < count) {
            end += 4 * (count - inside);
            if (head.have < end) fail("file is " + decimal(layout.file_size) + " bytes, too short for the masks");
        }
        const std::size_t first = kFileHeaderSize + kInfoHeaderSize;
        for (std::size_t i = 0; i < 4; ++i) {
            const bool stored = i < 3 || (alpha || layout.header_size >= 56);
            layout.masks[i] = stored ? le32(head.at(first + 4 * i)) : 0;
        }
        check_masks(layout.masks, layout.bit_count);
    } else if (layout.bit_count == 16) {
        layout.masks = {0x7C00, 0x03E0, 0x001F, 0};
    } else if (layout.bit_count == 32) {
        layout.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
    }
    return end;
}

void read_palette(Source& source, Layout& layout, std::uint64_t palette_offset, std::uint32_t colors_used) {
    const bool core = layout.kind == HeaderKind::core;
    const std::uint64_t entry = core ? 3 : 4;
    const std::uint64_t room = std::uint64_t{1} << layout.bit_count;
    // A longer palette than the bit count can index is allowed; only its first entries are used.
    std::uint64_t count = std::min<std::uint64_t>(core || colors_used == 0 ? room : colors_used, room);
    // Some writers leave out entries no pixel uses and start the pixels right after the rest.
    if (layout.pixel_offset >= palette_offset && layout.pixel_offset < palette_offset + count * entry) {
        count = (layout.pixel_offset - palette_offset) / entry;
    }
    if (palette_offset + count * entry > layout.file_size) {
        fail("palette of " + decimal(count) + " entries at offset " + decimal(palette_offset) +
             " runs past the end of the file (" + decimal(layout.file_size) + " bytes)");
    }
    std::array<std::uint8_t, 256 * 4> raw{};
    source.read(palette_offset, std::span(raw.data(), static_cast<std::size_t>(count * entry)));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = raw.data() + i * entry;
        layout.palette[i] = bgr(e[0], e[1], e[2]);  // the fourth byte of an entry is reserved
    }
}

}  // namespace bmp
