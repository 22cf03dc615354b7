#pragma once
// Every way a BMP file may store its pixels, in one table: for each coding the compression value and
// the header family it is valid under, the bit counts it is valid with, its name in messages and its
// reader. The header checks and decode() both read it, so a new coding is a reader and a row.

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/graphics/bmp/BmpDecoder.h"
#include "platform/graphics/bmp/Headers.h"
#include "platform/graphics/bmp/KeptPixels.h"

namespace bmp {

// How a coding's pixel data lies in the file, which decides what the headers must say about it.
enum class Storage {
    rows,      // uncompressed rows, padded to 4 bytes, in either order
    coded,     // a code stream that may skip pixels or stop early, rows bottom-up; it says itself where it ends
    embedded,  // a whole JPEG or PNG stream of the header's image size, top row first
};

// Bit counts from 1 to 64 as a set, or every bit count.
class BitCounts {
public:
    constexpr BitCounts() = default;
    constexpr BitCounts(std::initializer_list<unsigned> counts) {
        for (const unsigned bits : counts) set_ |= std::uint64_t{1} << (bits - 1);
    }
    // An embedded stream says its own depth: the header's bit count is not looked at.
    static constexpr BitCounts any() {
        BitCounts all{};
        all.any_ = true;
        return all;
    }

    constexpr bool has(unsigned bits) const {
        return any_ || (bits >= 1 && bits <= 64 && (set_ >> (bits - 1) & 1) != 0);
    }
    constexpr bool empty() const { return !any_ && set_ == 0; }
    constexpr BitCounts operator|(const BitCounts& other) const {
        BitCounts both{};
        both.set_ = set_ | other.set_;
        both.any_ = any_ || other.any_;
        return both;
    }
    // The counts in ascending order, as a message lists them: "8", "16 or 32", "1, 2, 4 or 8".
    std::string listed() const;

private:
    std::uint64_t set_ = 0;
    bool any_ = false;
};

// The pixels kept of the picture a coding's pixel data holds, read once the headers are checked: their
// width * height words, top row first (none when none is kept). The whole stream is read and checked
// whatever is kept, but for rows stored apart, of which only the rows kept are read.
using ReadPixels = PixelBuffer (*)(Source& source, const Layout& layout, const KeptPixels& kept,
                                   std::uint64_t max_picture_bytes);

struct Reader {
    Storage storage;
    ReadPixels read;
    StoredFormat format = StoredFormat::bits24;  // an embedded stream's; the bit count says the others'
    const char* stream = nullptr;                // an embedded stream's format, as messages name it
};

struct Coding {
    std::uint32_t compression;
    HeaderKind header;
    const char* name;  // in messages
    BitCounts bit_counts;
    Reader reader;
    unsigned masks = 0;               // colour masks after the header's first 40 bytes: 3, or 4 with alpha
    const char* elsewhere = nullptr;  // the refusal when this compression and bit count come under another header
};

// How a whole PNG or JPEG file (kind png or jpeg) is read: as the one stream of a BMP file.
const Coding& stream_file_coding(FileKind kind);

// The coding that `compression` names under a header of this kind for pixels of `bits` bits; refuses
// (bmp::fail) saying what the header would need when there is none.
const Coding& find_coding(HeaderKind header, std::uint32_t compression, unsigned bits);

}  // namespace bmp
