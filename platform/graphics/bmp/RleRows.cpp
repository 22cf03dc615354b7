#include "platform/graphics/bmp/RleRows.h"

#include <algorithm>
#include <array>

#include "platform/graphics/bmp/ByteStream.h"
#include "platform/graphics/bmp/Bytes.h"
#include "platform/graphics/bmp/Refusal.h"

namespace bmp {
namespace {

// The pixels of one variant: what a run repeats and what an absolute run holds. Each variant is valid
// with one bit count only (RLE8 8, RLE4 4, RLE24 24), so the bit count says which.
class RlePixels {
public:
    RlePixels(const Layout& layout, ByteStream& in) : bits_(layout.bit_count), palette_(layout.palette), in_(in) {}

    // What a run repeats: one index (RLE4: two alternating indices) or one B,G,R pixel.
    std::array<std::uint32_t, 2> run_colours() {
        if (bits_ == 24) {
            const std::uint8_t b = in_.byte(), g = in_.byte(), r = in_.byte();
            return {bgr(b, g, r), bgr(b, g, r)};
        }
        const std::uint8_t value = in_.byte();
        if (bits_ == 4) return {palette_[value >> 4], palette_[value & 0x0F]};
        return {palette_[value], palette_[value]};
    }

    // `count` pixels given one by one, padded to an even number of bytes; the first `keep` of them are
    // stored at `out`, the rest read and dropped.
    void absolute(std::uint32_t* out, unsigned count, unsigned keep) {
        unsigned bytes = 0;
        const auto put = [&](unsigned i, std::uint32_t pixel) {
            if (i < keep) out[i] = pixel;
        };
        if (bits_ == 24) {
            for (unsigned i = 0; i < count; ++i) {
                const std::uint8_t b = in_.byte(), g = in_.byte(), r = in_.byte();
                put(i, bgr(b, g, r));
            }
            bytes = 3 * count;
        } else if (bits_ == 4) {
            bytes = (count + 1) / 2;
            for (unsigned i = 0; i < bytes; ++i) {
                const std::uint8_t b = in_.byte();
                put(2 * i, palette_[b >> 4]);
                if (2 * i + 1 < count) put(2 * i + 1, palette_[b & 0x0F]);
            }
        } else {
            bytes = count;
            for (unsigned i = 0; i < count; ++i) put(i, palette_[in_.byte()]);
        }
        if (bytes % 2 != 0) in_.byte();
    }

private:
    unsigned bits_;
    const std::array<std::uint32_t, 256>& palette_;
    ByteStream& in_;
};

}  // namespace

void read_rle(Source& source, const Layout& layout, CodedRows& rows) {
    ByteStream in(source, layout.pixel_offset, layout.file_size, "RLE");
    RlePixels stored(layout, in);
    std::uint64_t x = 0, y = 0;
    // Every code but a zero delta moves on through the picture or past a row's end; a row is its pixels,
    // its end of line and a few codes past its end at most (writers code the row's padding), so this many
    // codes is more than any stream can use. The cap keeps the work linear in the picture's size however
    // long the file.
    std::uint64_t codes_left = (layout.width + 8) * layout.height + 16;
    // A run may pass the row's end (common writers code the row's padding as pixels): what falls inside
    // the row is kept, the rest dropped, and reading goes on.
    const auto kept = [&](unsigned count) {
        return x >= layout.width ? 0u : static_cast<unsigned>(std::min<std::uint64_t>(count, layout.width - x));
    };

    while (y < layout.height && !in.at_end()) {
        if (codes_left-- == 0) {
            fail("RLE data at offset " + decimal(in.offset()) + " holds more codes than the picture can use");
        }
        const std::uint8_t count = in.byte();
        if (count > 0) {
            const std::array<std::uint32_t, 2> colours = stored.run_colours();
            const unsigned keep = kept(count);
            if (keep > 0) {
                std::uint32_t* out = rows.span(y, x, keep);
                for (unsigned i = 0; i < keep; ++i) out[i] = colours[i & 1];
            }
            x += count;
            continue;
        }
        const std::uint8_t escape = in.byte();
        if (escape == 0) {  // end of line
            x = 0;
            ++y;
        } else if (escape == 1) {  // end of bitmap
            break;
        } else if (escape == 2) {  // delta: move right and up; past the right edge drops the row's rest,
            x += in.byte();        // past the top row ends the picture
            y += in.byte();
        } else {  // absolute: `escape` pixels follow
            const unsigned keep = kept(escape);
            stored.absolute(keep > 0 ? rows.span(y, x, keep) : nullptr, escape, keep);
            x += escape;
        }
    }
    rows.finish();
}

}  // namespace bmp
