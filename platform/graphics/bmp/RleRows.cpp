#include "platform/graphics/bmp/RleRows.h"

#include <array>

#include "platform/graphics/bmp/ByteStream.h"
#include "platform/graphics/bmp/Bytes.h"
#include "platform/graphics/bmp/Refusal.h"

namespace bmp {
namespace {

// The pixels of one variant: what a run repeats and what an absolute run holds.
class RlePixels {
public:
    RlePixels(const Layout& layout, ByteStream& in) : encoding_(layout.encoding), palette_(layout.palette), in_(in) {}

    // What a run repeats: one index (RLE4: two alternating indices) or one B,G,R pixel.
    std::array<std::uint32_t, 2> run_colours() {
        if (encoding_ == Encoding::rle24) {
            const std::uint8_t b = in_.byte(), g = in_.byte(), r = in_.byte();
            return {bgr(b, g, r), bgr(b, g, r)};
        }
        const std::uint8_t value = in_.byte();
        if (encoding_ == Encoding::rle4) return {palette_[value >> 4], palette_[value & 0x0F]};
        return {palette_[value], palette_[value]};
    }

    // `count` pixels given one by one, padded to an even number of bytes.
    void absolute(std::uint32_t* out, unsigned count) {
        unsigned bytes = 0;
        if (encoding_ == Encoding::rle24) {
            for (unsigned i = 0; i < count; ++i) {
                const std::uint8_t b = in_.byte(), g = in_.byte(), r = in_.byte();
                out[i] = bgr(b, g, r);
            }
            bytes = 3 * count;
        } else if (encoding_ == Encoding::rle4) {
            bytes = (count + 1) / 2;
            for (unsigned i = 0; i < bytes; ++i) {
                const std::uint8_t b = in_.byte();
                out[2 * i] = palette_[b >> 4];
                if (2 * i + 1 < count) out[2 * i + 1] = palette_[b & 0x0F];
            }
        } else {
            bytes = count;
            for (unsigned i = 0; i < count; ++i) out[i] = palette_[in_.byte()];
        }
        if (bytes % 2 != 0) in_.byte();
    }

private:
    Encoding encoding_;
    const std::array<std::uint32_t, 256>& palette_;
    ByteStream& in_;
};

}  // namespace

void read_rle(Source& source, const Layout& layout, std::uint32_t* pixels) {
    ByteStream in(source, layout.pixel_offset, layout.file_size, "RLE");
    RlePixels stored(layout, in);
    std::uint64_t x = 0, y = 0;
    // Every code but a zero delta moves on through the picture, so this many codes is more than any
    // stream can use; the cap keeps the work linear in the picture's size however long the file.
    std::uint64_t codes_left = layout.width * layout.height + 2 * layout.height + 16;
    const auto row = [&] { return pixels + (layout.height - 1 - y) * layout.width; };
    const auto check_run = [&](std::uint64_t count) {
        if (x + count > layout.width) {
            fail("RLE run of " + decimal(count) + " pixels at column " + decimal(x) + " of stored row " +
                 decimal(y) + " writes past the picture width " + decimal(layout.width));
        }
    };

    while (y < layout.height && !in.at_end()) {
        if (codes_left-- == 0) {
            fail("RLE data at offset " + decimal(in.offset()) + " holds more codes than the picture can use");
        }
        const std::uint8_t count = in.byte();
        if (count > 0) {
            const std::array<std::uint32_t, 2> colours = stored.run_colours();
            check_run(count);
            std::uint32_t* out = row() + x;
            for (unsigned i = 0; i < count; ++i) out[i] = colours[i & 1];
            x += count;
            continue;
        }
        const std::uint8_t escape = in.byte();
        if (escape == 0) {  // end of line
            x = 0;
            ++y;
        } else if (escape == 1) {  // end of bitmap
            return;
        } else if (escape == 2) {  // delta: move right and up
            const std::uint8_t dx = in.byte();
            const std::uint8_t dy = in.byte();
            if (x + dx > layout.width || y + dy > layout.height) {
                fail("RLE delta " + decimal(std::uint64_t{dx}) + "," + decimal(std::uint64_t{dy}) + " at column " +
                     decimal(x) + " of stored row " + decimal(y) + " moves past the picture");
            }
            x += dx;
            y += dy;
        } else {  // absolute: `escape` pixels follow
            check_run(escape);
            stored.absolute(row() + x, escape);
            x += escape;
        }
    }
}

}  // namespace bmp
