#include "platform/graphics/bmp/RleRows.h"

#include <algorithm>
#include <span>
#include <vector>

#include "platform/graphics/bmp/Refusal.h"

namespace bmp {
namespace {

constexpr std::uint64_t kStreamBufferBytes = 64 * 1024;

// The RLE stream, read through a small buffer from the pixel offset up to the end of the file.
class StreamReader {
public:
    StreamReader(Source& source, std::uint64_t begin, std::uint64_t end)
        : source_(source),
          next_(begin),
          end_(end),
          buffer_(static_cast<std::size_t>(std::min(end - begin, kStreamBufferBytes))) {}

    bool at_end() const { return pos_ == len_ && next_ == end_; }
    std::uint64_t offset() const { return next_ - (len_ - pos_); }

    std::uint8_t byte() {
        if (pos_ == len_) {
            if (next_ == end_) fail("RLE data ends at offset " + decimal(end_) + " inside a code");
            len_ = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), end_ - next_));
            source_.read(next_, std::span(buffer_.data(), len_));
            next_ += len_;
            pos_ = 0;
        }
        return buffer_[pos_++];
    }

private:
    Source& source_;
    std::uint64_t next_;
    std::uint64_t end_;
    std::vector<std::uint8_t> buffer_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};

}  // namespace

void read_rle(Source& source, const Layout& layout, std::uint32_t* pixels) {
    const bool four = layout.compression == kBiRle4;
    const auto& palette = layout.palette;
    StreamReader in(source, layout.pixel_offset, layout.file_size);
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
        const std::uint8_t value = in.byte();
        if (count > 0) {  // a run of one index (RLE4: two alternating indices)
            check_run(count);
            std::uint32_t* out = row() + x;
            if (four) {
                const std::uint32_t colors[2] = {palette[value >> 4], palette[value & 0x0F]};
                for (unsigned i = 0; i < count; ++i) out[i] = colors[i & 1];
            } else {
                std::fill_n(out, count, palette[value]);
            }
            x += count;
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            return;
        } else if (value == 2) {  // delta: move right and up
            const std::uint8_t dx = in.byte();
            const std::uint8_t dy = in.byte();
            if (x + dx > layout.width || y + dy > layout.height) {
                fail("RLE delta " + decimal(std::uint64_t{dx}) + "," + decimal(std::uint64_t{dy}) + " at column " +
                     decimal(x) + " of stored row " + decimal(y) + " moves past the picture");
            }
            x += dx;
            y += dy;
        } else {  // absolute: `value` indices follow, padded to an even number of bytes
            check_run(value);
            std::uint32_t* out = row() + x;
            const unsigned bytes = four ? (value + 1u) / 2 : value;
            for (unsigned i = 0; i < bytes; ++i) {
                const std::uint8_t b = in.byte();
                if (four) {
                    out[2 * i] = palette[b >> 4];
                    if (2 * i + 1 < value) out[2 * i + 1] = palette[b & 0x0F];
                } else {
                    out[i] = palette[b];
                }
            }
            if (bytes % 2 != 0) in.byte();
            x += value;
        }
    }
}

}  // namespace bmp
