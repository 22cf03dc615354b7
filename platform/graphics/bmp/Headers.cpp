#include "platform/graphics/bmp/Headers.h"

#include <algorithm>
#include <limits>
#include <span>
#include <string>

#include "platform/graphics/bmp/Bytes.h"
#include "platform/graphics/bmp/Codings.h"
#include "platform/graphics/bmp/ColourTables.h"
#include "platform/graphics/bmp/EmbeddedStreams.h"
#include "platform/graphics/bmp/Refusal.h"

namespace bmp {
namespace {

// What the info header says besides the layout's own fields.
struct InfoFields {
    std::int64_t width = 0;
    std::int64_t height = 0;  // as stored: negative means top-down
    unsigned planes = 0;
    std::uint32_t colors_used = 0;
    std::uint32_t recording = 0;  // OS/2 2.x: 0 is bottom-up, the only order it defines
};

HeaderKind header_kind(std::uint32_t size) {
    switch (size) {
        case kCoreHeaderSize: return HeaderKind::core;
        case 40:
        case 52:
        case 56:
        case 108:
        case 124: return HeaderKind::windows;
        default:
            if (size >= 16 && size <= kOs2HeaderSize) return HeaderKind::os2;
            fail("header size " + decimal(std::uint64_t{size}) + " is not 12, 16 to 64, 108 or 124");
    }
}

HeadBytes read_file_header(Source& source, Layout& layout) {
    HeadBytes head;
    head.have = static_cast<std::size_t>(std::min<std::uint64_t>(layout.file_size, head.bytes.size()));
    source.read(0, std::span(head.bytes.data(), head.have));
    const std::uint8_t* b = head.bytes.data();

    if (head.have < 2) fail("file is " + decimal(layout.file_size) + " bytes, too short for a signature");
    if (b[0] != 'B' || b[1] != 'M') fail("signature is " + hex(le16(b)) + ", not \"BM\"");
    if (head.have < kFileHeaderSize + 4) {
        fail("file is " + decimal(layout.file_size) + " bytes, too short for the headers");
    }
    layout.pixel_offset = le32(b + 10);
    layout.header_size = le32(b + 14);
    layout.kind = header_kind(layout.header_size);
    if (head.have < kFileHeaderSize + layout.header_size) {
        fail("file is " + decimal(layout.file_size) + " bytes, too short for the " +
             decimal(std::uint64_t{layout.header_size}) + "-byte header");
    }
    return head;
}

// The core header: unsigned 16-bit sizes, rows always bottom-up, no compression.
InfoFields read_core_header(const HeadBytes& head, Layout& layout) {
    InfoFields info;
    info.width = le16(head.at(18));
    info.height = le16(head.at(20));
    info.planes = le16(head.at(22));
    layout.bit_count = le16(head.at(24));
    return info;
}

// The 40-byte Windows header and the fields the longer ones share with it.
InfoFields read_windows_header(const HeadBytes& head, Layout& layout) {
    InfoFields info;
    info.width = static_cast<std::int32_t>(le32(head.at(18)));
    info.height = static_cast<std::int32_t>(le32(head.at(22)));
    info.planes = le16(head.at(26));
    layout.bit_count = le16(head.at(28));
    layout.compression = le32(head.at(30));
    layout.stream_size = le32(head.at(34));
    info.colors_used = le32(head.at(46));
    return info;
}

// The OS/2 2.x header: the Windows one's first 40 bytes with unsigned sizes, then units, a reserved
// field, recording, rendering, two halftoning sizes, colour encoding and an application's identifier.
// Only recording matters here. A shortened header leaves out fields from the end: they read as zero.
InfoFields read_os2_header(const HeadBytes& head, Layout& layout) {
    std::array<std::uint8_t, kOs2HeaderSize> h{};
    std::copy_n(head.at(kFileHeaderSize), layout.header_size, h.begin());
    InfoFields info;
    info.width = le32(h.data() + 4);
    info.height = le32(h.data() + 8);
    if (info.width > std::numeric_limits<std::int32_t>::max()) fail("width is " + decimal(info.width));
    if (info.height > std::numeric_limits<std::int32_t>::max()) fail("height is " + decimal(info.height));
    info.planes = le16(h.data() + 12);
    layout.bit_count = le16(h.data() + 14);
    layout.compression = le32(h.data() + 16);
    info.colors_used = le32(h.data() + 32);
    info.recording = le16(h.data() + 44);
    return info;
}

// Size, orientation, bit count and compression. Returns the number of palette entries the header
// declares (0: as many as the bit count can index).
std::uint32_t read_info_header(const HeadBytes& head, Layout& layout) {
    const InfoFields info = layout.kind == HeaderKind::core  ? read_core_header(head, layout)
                            : layout.kind == HeaderKind::os2 ? read_os2_header(head, layout)
                                                             : read_windows_header(head, layout);
    if (info.planes != 1) fail("planes is " + decimal(std::uint64_t{info.planes}) + ", not 1");
    if (info.width < 0) fail("width is " + decimal(info.width));
    if (info.height == std::numeric_limits<std::int32_t>::min()) fail("height is " + decimal(info.height));
    layout.top_down = info.height < 0;
    layout.width = static_cast<std::uint64_t>(info.width);
    layout.height = static_cast<std::uint64_t>(info.height < 0 ? -info.height : info.height);
    layout.coding = &find_coding(layout.kind, layout.compression, layout.bit_count);
    if (info.recording != 0) {
        fail("recording is " + decimal(std::uint64_t{info.recording}) + ", not 0 (rows bottom-up)");
    }
    if (layout.coded() && layout.top_down) {
        fail("height is " + decimal(info.height) + ": " + layout.coding->name + " rows cannot be top-down");
    }
    // An embedded stream has its own row order, top row first.
    if (layout.embedded()) layout.top_down = true;
    return info.colors_used;
}

StoredFormat stored_format(const Layout& layout) {
    if (layout.embedded()) return layout.coding->reader.format;
    switch (layout.bit_count) {
        case 1: return StoredFormat::bits1;
        case 2: return StoredFormat::bits2;
        case 4: return StoredFormat::bits4;
        case 8: return StoredFormat::bits8;
        case 16: {
            const bool five_five_five =
                layout.masks[0] == 0x7C00 && layout.masks[1] == 0x03E0 && layout.masks[2] == 0x001F;
            return five_five_five ? StoredFormat::bits15 : StoredFormat::bits16;
        }
        case 24: return StoredFormat::bits24;
        case 32: return StoredFormat::bits32;
        default: return StoredFormat::bits64;
    }
}

void check_picture_size(const Layout& layout, std::uint64_t max_picture_bytes) {
    // Both factors are below 2^31, so the product of all three fits in 64 bits.
    const std::uint64_t picture_bytes = layout.width * layout.height * 4;
    if (picture_bytes > max_picture_bytes) {
        fail("width " + decimal(layout.width) + " by height " + decimal(layout.height) + " needs " +
             decimal(picture_bytes) + " bytes at 32 bits per pixel, more than " +
             (max_picture_bytes == kMaxPictureBytes ? std::string("2 GiB") : decimal(max_picture_bytes)));
    }
}

}  // namespace

std::uint64_t data_bytes_needed(const Layout& layout) {
    if (layout.width == 0 || layout.height == 0 || layout.coded()) return 0;
    if (layout.embedded()) return layout.stream_size;
    // The last row's padding may be missing: it holds no pixels.
    return layout.row_stride() * (layout.height - 1) + layout.row_bytes();
}

namespace {

// An offset inside the headers (0 among them) cannot be where the pixels are: they are taken to start
// right after the palette, as other readers do, if the file has room for them there, and the file is
// refused otherwise. An offset inside the palette is where the pixels are when the palette is cut short
// (writers leave out entries no pixel uses); only when the header gives the palette's length and the
// file has room for the pixels after all of it is the offset taken to be wrong.
void settle_pixel_offset(Layout& layout, std::uint64_t palette_offset, std::uint32_t colors_used) {
    const std::uint64_t entry = layout.kind == HeaderKind::core ? 3 : 4;
    const bool indexed = layout.bit_count <= 8 && !layout.embedded();
    const bool declared = indexed && layout.kind != HeaderKind::core && colors_used != 0;
    const std::uint64_t entries = declared ? colors_used : indexed ? std::uint64_t{1} << layout.bit_count : 0;
    const std::uint64_t after_palette = palette_offset + entries * entry;
    const bool room_after_palette =
        after_palette <= layout.file_size && data_bytes_needed(layout) <= layout.file_size - after_palette;
    if (layout.pixel_offset < palette_offset) {
        if (!room_after_palette) {
            fail("pixel data offset " + decimal(layout.pixel_offset) + " lies inside the headers (" +
                 decimal(palette_offset) + " bytes), and the file (" + decimal(layout.file_size) +
                 " bytes) has no room for the pixel data after them, at offset " + decimal(after_palette));
        }
        layout.pixel_offset = after_palette;
    } else if (declared && layout.pixel_offset < after_palette && room_after_palette) {
        layout.pixel_offset = after_palette;
    }
}

// The pixel data must start in the file; uncompressed rows and embedded streams must lie there whole.
void check_data_extent(const Layout& layout) {
    if (layout.pixel_offset > layout.file_size) {
        fail("pixel data offset " + decimal(layout.pixel_offset) + " is beyond the end of the file (" +
             decimal(layout.file_size) + " bytes)");
    }
    const std::uint64_t room = layout.file_size - layout.pixel_offset;
    const std::uint64_t needed = data_bytes_needed(layout);
    if (layout.embedded() && layout.width != 0 && layout.height != 0) {
        const char* name = layout.coding->reader.stream;
        if (layout.stream_size == 0) {
            fail(std::string("image size is 0: the embedded ") + name + " stream has no length");
        }
        if (needed > room) {
            fail(std::string("embedded ") + name + " stream of " + decimal(layout.stream_size) + " bytes at offset " +
                 decimal(layout.pixel_offset) + " runs past the end of the file (" + decimal(layout.file_size) +
                 " bytes)");
        }
        return;
    }
    if (needed > room) {
        fail("pixel data of " + decimal(needed) + " bytes at offset " + decimal(layout.pixel_offset) +
             " runs past the end of the file (" + decimal(layout.file_size) + " bytes)");
    }
}

}  // namespace

bool Layout::coded() const { return coding->reader.storage == Storage::coded; }
bool Layout::embedded() const { return coding->reader.storage == Storage::embedded; }

Layout read_layout(Source& source, std::uint64_t max_picture_bytes) {
    Layout layout;
    layout.file_size = source.size();
    const HeadBytes head = read_file_header(source, layout);
    const std::uint32_t colors_used = read_info_header(head, layout);
    const std::uint64_t palette_offset = read_masks(head, layout);
    layout.format = stored_format(layout);
    check_picture_size(layout, max_picture_bytes);
    settle_pixel_offset(layout, palette_offset, colors_used);
    if (layout.bit_count <= 8 && !layout.embedded()) read_palette(source, layout, palette_offset, colors_used);
    check_data_extent(layout);
    return layout;
}

}  // namespace bmp

namespace bmp {

Layout read_stream_layout(Source& source, std::uint64_t max_picture_bytes, FileKind kind) {
    Layout layout;
    layout.file_size = source.size();
    layout.stream_size = layout.file_size;
    layout.standalone = true;
    layout.top_down = true;
    layout.coding = &stream_file_coding(kind);
    layout.format = layout.coding->reader.format;
    // Only the header is read here, with what the library may take beside the smallest picture.
    const std::uint64_t memory = library_memory_limit(0, max_picture_bytes);
    const StreamHeader header =
        kind == FileKind::png ? read_png_header(source, memory) : read_jpeg_header(source, memory);
    layout.width = header.width;
    layout.height = header.height;
    layout.orientation = header.orientation;
    check_picture_size(layout, max_picture_bytes);
    return layout;
}

}  // namespace bmp
