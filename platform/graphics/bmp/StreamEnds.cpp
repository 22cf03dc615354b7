#include "platform/graphics/bmp/StreamEnds.h"

#include <algorithm>

namespace bmp {
namespace {

// How far past a byte a JPEG's coded data is read ahead at a time.
constexpr std::uint64_t kReadAhead = 64 * 1024;

// Byte `i` of the stream, with what has arrived after it up to `ahead` bytes; nothing once the stream
// has ended first.
std::optional<std::uint8_t> byte_at(const ArrivingBytes& stream, std::uint64_t i, std::uint64_t ahead) {
    for (std::uint64_t held = stream.bytes().size(); i >= held; held = stream.bytes().size()) {
        if (!stream.more(i + 1 + ahead - held)) return std::nullopt;
    }
    return stream.bytes()[i];
}

}  // namespace

std::optional<std::uint64_t> png_end(const ArrivingBytes& stream, std::uint64_t most) {
    std::uint64_t at = 8;  // past the signature
    while (at <= most) {
        if (!stream.hold(at + 8)) return std::nullopt;
        const std::uint8_t* chunk = stream.bytes().data() + at;
        const std::uint64_t length =
            std::uint64_t{chunk[0]} << 24 | std::uint64_t{chunk[1]} << 16 | std::uint64_t{chunk[2]} << 8 | chunk[3];
        const bool end = chunk[4] == 'I' && chunk[5] == 'E' && chunk[6] == 'N' && chunk[7] == 'D';
        at += 12 + length;  // length, type, data and CRC
        if (end) return at;
    }
    return at;
}

std::optional<std::uint64_t> jpeg_end(const ArrivingBytes& stream, std::uint64_t most) {
    std::uint64_t at = 2;  // past the start of image
    while (at <= most) {
        // A marker: 0xFF, any fill bytes of 0xFF, then its code.
        std::optional<std::uint8_t> b = byte_at(stream, at, 0);
        if (!b) return std::nullopt;
        if (*b != 0xFF) return at;
        do {
            b = byte_at(stream, ++at, 0);
            if (!b) return std::nullopt;
        } while (*b == 0xFF);
        const std::uint8_t code = *b;
        ++at;
        if (code == 0xD9) return at;                                   // end of image
        if ((code >= 0xD0 && code <= 0xD7) || code == 0x01) continue;  // markers without a segment
        const std::optional<std::uint8_t> high = byte_at(stream, at, 0), low = byte_at(stream, at + 1, 0);
        if (!high || !low) return std::nullopt;
        const std::uint64_t length = std::uint64_t{*high} << 8 | *low;
        if (length < 2) return at;
        at += length;
        if (code != 0xDA) continue;
        // A scan's coded data runs to the next marker; 0xFF 0x00 is a coded 0xFF, and restarts lie within.
        for (;;) {
            b = byte_at(stream, at, kReadAhead);
            if (!b) return std::nullopt;
            if (at > most) return at;
            if (*b != 0xFF) {
                ++at;
                continue;
            }
            const std::optional<std::uint8_t> next = byte_at(stream, at + 1, kReadAhead);
            if (!next) return std::nullopt;
            if (*next == 0x00 || (*next >= 0xD0 && *next <= 0xD7)) {
                at += 2;
                continue;
            }
            if (*next == 0xFF) {  // a fill byte before a marker
                ++at;
                continue;
            }
            break;  // the marker after the scan
        }
    }
    return at;
}

}  // namespace bmp
