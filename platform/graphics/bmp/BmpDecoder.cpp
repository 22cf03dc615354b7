#include "platform/graphics/bmp/BmpDecoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <limits>
#include <new>
#include <vector>

#include <sys/mman.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace bmp {
namespace {

static_assert(std::endian::native == std::endian::little,
              "pixel words are built as integers and must lie B,G,R,A in memory");

constexpr std::uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiJpeg = 4, kBiPng = 5;
constexpr std::uint64_t kFileHeaderSize = 14;
// Uncompressed rows are read through a buffer of at most this many bytes.
constexpr std::uint64_t kChunkBytes = 256 * 1024;

struct Failure {
    std::string reason;
};

[[noreturn]] void fail(std::string reason) { throw Failure{std::move(reason)}; }

std::string dec(std::uint64_t v) { return std::to_string(v); }
std::string dec(std::int64_t v) { return std::to_string(v); }

std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

std::uint32_t bgr(std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    return std::uint32_t{b} | std::uint32_t{g} << 8 | std::uint32_t{r} << 16;
}

// Everything the headers say, checked.
struct Layout {
    std::uint64_t file_size = 0;
    std::uint64_t pixel_offset = 0;
    std::uint32_t header_size = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool top_down = false;
    unsigned bit_count = 0;
    std::uint32_t compression = kBiRgb;
    std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha; used for 16 and 32 bits
    StoredFormat format = StoredFormat::bits24;
    std::array<std::uint32_t, 256> palette{};  // entries the file lacks stay 0: black, fourth byte 0
};

const char* compression_name(std::uint32_t compression) {
    switch (compression) {
        case kBiRgb: return "BI_RGB";
        case kBiRle8: return "BI_RLE8";
        case kBiRle4: return "BI_RLE4";
        case kBiBitfields: return "BI_BITFIELDS";
        case kBiJpeg: return "BI_JPEG";
        case kBiPng: return "BI_PNG";
        default: return "unknown";
    }
}

void check_bits_and_compression(unsigned bits, std::uint32_t compression) {
    const std::string what =
        "compression " + dec(std::uint64_t{compression}) + " (" + compression_name(compression) + ")";
    switch (compression) {
        case kBiRgb:
            if (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32) return;
            fail("bit count " + dec(std::uint64_t{bits}) + " is not 1, 4, 8, 16, 24 or 32");
        case kBiRle8:
            if (bits == 8) return;
            fail(what + " needs bit count 8, not " + dec(std::uint64_t{bits}));
        case kBiRle4:
            if (bits == 4) return;
            fail(what + " needs bit count 4, not " + dec(std::uint64_t{bits}));
        case kBiBitfields:
            if (bits == 16 || bits == 32) return;
            if (bits == 1) fail(what + " with bit count 1 is OS/2 Huffman coding, which is not supported");
            fail(what + " needs bit count 16 or 32, not " + dec(std::uint64_t{bits}));
        case kBiJpeg:
            if (bits == 24) fail(what + " with bit count 24 is OS/2 RLE24, which is not supported");
            fail(what + ": embedded JPEG is not supported");
        case kBiPng: fail(what + ": embedded PNG is not supported");
        default: fail(what + " is not supported");
    }
}

bool contiguous(std::uint32_t mask) {
    const std::uint64_t run = std::uint64_t{mask} >> std::countr_zero(mask);
    return (run & (run + 1)) == 0;
}

void check_masks(const std::array<std::uint32_t, 4>& masks, unsigned bits) {
    static constexpr const char* names[] = {"red", "green", "blue", "alpha"};
    const std::uint64_t room = (std::uint64_t{1} << bits) - 1;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint32_t m = masks[i];
        if (m == 0) {
            if (i == 3) continue;  // no alpha channel
            fail(std::string(names[i]) + " mask is " + hex(m) + " (empty)");
        }
        if (!contiguous(m)) fail(std::string(names[i]) + " mask " + hex(m) + " is not contiguous");
        if (m > room) fail(std::string(names[i]) + " mask " + hex(m) + " exceeds " + dec(std::uint64_t{bits}) + " bits");
        for (std::size_t j = 0; j < i; ++j) {
            if ((masks[j] & m) != 0) {
                fail(std::string(names[j]) + " mask " + hex(masks[j]) + " and " + names[i] + " mask " + hex(m) +
                     " overlap");
            }
        }
    }
}

Layout read_layout(Source& source, std::uint64_t max_picture_bytes) {
    Layout l;
    l.file_size = source.size();
    // The file header, the largest info header and the three masks that may follow a 40-byte one.
    std::array<std::uint8_t, kFileHeaderSize + 124 + 12> head{};
    const std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(l.file_size, head.size()));
    source.read(0, std::span(head.data(), have));
    const std::uint8_t* b = head.data();

    if (have < 2) fail("file is " + dec(l.file_size) + " bytes, too short for a signature");
    if (b[0] != 'B' || b[1] != 'M') fail("signature is " + hex(le16(b)) + ", not \"BM\"");
    if (have < kFileHeaderSize + 4) fail("file is " + dec(l.file_size) + " bytes, too short for the headers");
    l.pixel_offset = le32(b + 10);
    l.header_size = le32(b + 14);
    switch (l.header_size) {
        case 12: case 40: case 52: case 56: case 108: case 124: break;
        default: fail("header size " + dec(std::uint64_t{l.header_size}) + " is not 12, 40, 52, 56, 108 or 124");
    }
    if (have < kFileHeaderSize + l.header_size) {
        fail("file is " + dec(l.file_size) + " bytes, too short for the " + dec(std::uint64_t{l.header_size}) +
             "-byte header");
    }

    const bool core = l.header_size == 12;
    std::int64_t width = 0, height = 0;
    unsigned planes = 0;
    std::uint32_t colors_used = 0;
    if (core) {  // OS/2 1.x: unsigned 16-bit sizes, rows always bottom-up, no compression
        width = le16(b + 18);
        height = le16(b + 20);
        planes = le16(b + 22);
        l.bit_count = le16(b + 24);
    } else {
        width = static_cast<std::int32_t>(le32(b + 18));
        height = static_cast<std::int32_t>(le32(b + 22));
        planes = le16(b + 26);
        l.bit_count = le16(b + 28);
        l.compression = le32(b + 30);
        colors_used = le32(b + 46);
    }
    if (planes != 1) fail("planes is " + dec(std::uint64_t{planes}) + ", not 1");
    if (width < 0) fail("width is " + dec(width));
    if (height == std::numeric_limits<std::int32_t>::min()) fail("height is " + dec(height));
    l.top_down = height < 0;
    l.width = static_cast<std::uint64_t>(width);
    l.height = static_cast<std::uint64_t>(height < 0 ? -height : height);
    check_bits_and_compression(l.bit_count, l.compression);
    const bool rle = l.compression == kBiRle8 || l.compression == kBiRle4;
    if (rle && l.top_down) {
        fail("height is " + dec(height) + ": " + compression_name(l.compression) + " rows cannot be top-down");
    }

    std::uint64_t palette_offset = kFileHeaderSize + l.header_size;
    if (l.compression == kBiBitfields) {
        if (l.header_size == 40) {
            if (have < palette_offset + 12) fail("file is " + dec(l.file_size) + " bytes, too short for the masks");
            palette_offset += 12;
        }
        l.masks = {le32(b + 54), le32(b + 58), le32(b + 62), l.header_size >= 56 ? le32(b + 66) : 0};
        check_masks(l.masks, l.bit_count);
    } else if (l.bit_count == 16) {
        l.masks = {0x7C00, 0x03E0, 0x001F, 0};
    } else if (l.bit_count == 32) {
        l.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
    }

    switch (l.bit_count) {
        case 1: l.format = StoredFormat::bits1; break;
        case 4: l.format = StoredFormat::bits4; break;
        case 8: l.format = StoredFormat::bits8; break;
        case 16:
            l.format = l.masks[0] == 0x7C00 && l.masks[1] == 0x03E0 && l.masks[2] == 0x001F ? StoredFormat::bits15
                                                                                            : StoredFormat::bits16;
            break;
        case 24: l.format = StoredFormat::bits24; break;
        default: l.format = StoredFormat::bits32; break;
    }

    // Both factors are below 2^31, so the product of all three fits in 64 bits.
    const std::uint64_t picture_bytes = l.width * l.height * 4;
    if (picture_bytes > max_picture_bytes) {
        fail("width " + dec(l.width) + " by height " + dec(l.height) + " needs " + dec(picture_bytes) +
             " bytes at 32 bits per pixel, more than " +
             (max_picture_bytes == kMaxPictureBytes ? std::string("2 GiB") : dec(max_picture_bytes)));
    }

    if (l.bit_count <= 8) {
        const std::uint64_t entry = core ? 3 : 4;
        const std::uint64_t room = std::uint64_t{1} << l.bit_count;
        // A longer palette than the bit count can index is allowed; only its first entries are used.
        std::uint64_t count = std::min<std::uint64_t>(core || colors_used == 0 ? room : colors_used, room);
        // Some writers leave out entries no pixel uses and start the pixels right after the rest.
        if (l.pixel_offset >= palette_offset && l.pixel_offset < palette_offset + count * entry) {
            count = (l.pixel_offset - palette_offset) / entry;
        }
        if (palette_offset + count * entry > l.file_size) {
            fail("palette of " + dec(count) + " entries at offset " + dec(palette_offset) +
                 " runs past the end of the file (" + dec(l.file_size) + " bytes)");
        }
        std::array<std::uint8_t, 256 * 4> raw{};
        source.read(palette_offset, std::span(raw.data(), static_cast<std::size_t>(count * entry)));
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* e = raw.data() + i * entry;
            l.palette[i] = bgr(e[0], e[1], e[2]);  // the fourth byte of an entry is reserved
        }
    }

    if (l.pixel_offset > l.file_size) {
        fail("pixel data offset " + dec(l.pixel_offset) + " is beyond the end of the file (" + dec(l.file_size) +
             " bytes)");
    }
    if (l.width != 0 && l.height != 0 && !rle) {
        const std::uint64_t row_bits = l.width * l.bit_count;
        const std::uint64_t stride = (row_bits + 31) / 32 * 4;
        // The last row's padding may be missing: it holds no pixels.
        const std::uint64_t needed = stride * (l.height - 1) + (row_bits + 7) / 8;
        if (needed > l.file_size - l.pixel_offset) {
            fail("pixel data of " + dec(needed) + " bytes at offset " + dec(l.pixel_offset) +
                 " runs past the end of the file (" + dec(l.file_size) + " bytes)");
        }
    }
    return l;
}

// One colour channel of a 16- or 32-bit pixel, brought to 8 bits by rounding v * 255 / (2^n - 1).
class Channel {
public:
    explicit Channel(std::uint32_t mask)
        : mask_(mask),
          shift_(mask == 0 ? 0 : std::countr_zero(mask)),
          max_((std::uint64_t{mask} >> shift_)) {
        if (max_ != 0 && max_ <= 0xFFFF) {
            table_.resize(max_ + 1);
            for (std::uint64_t v = 0; v <= max_; ++v) table_[v] = scale(v);
        }
    }

    std::uint32_t operator()(std::uint32_t word) const {
        if (max_ == 0) return 0;
        const std::uint64_t v = (word & mask_) >> shift_;
        return table_.empty() ? scale(v) : table_[v];
    }

private:
    // The exact quotient never lies halfway (2^n - 1 is odd), so this is rounding to nearest.
    std::uint8_t scale(std::uint64_t v) const { return static_cast<std::uint8_t>((v * 510 + max_) / (2 * max_)); }

    std::uint32_t mask_;
    int shift_;
    std::uint64_t max_;
    std::vector<std::uint8_t> table_;
};

// Row converters: `count` pixels from the stored bytes at `src` into 32-bit words at `dst`.
// Rows are split only at multiples of 8 pixels, so packed pixels always start on a byte.

void convert_24_scalar(const std::uint8_t* src, std::uint32_t* dst, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) dst[i] = bgr(src[3 * i], src[3 * i + 1], src[3 * i + 2]);
}

#if defined(__x86_64__)
// The common case of a large picture, at memory speed: 16 pixels (48 stored bytes, read exactly) per
// step, each group of four spread into four words by one byte shuffle that also clears the fourth byte.
__attribute__((target("ssse3"))) void convert_24_ssse3(const std::uint8_t* src, std::uint32_t* dst,
                                                       std::size_t count) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
    // Streaming stores need 16-byte aligned words; a row starts 4-byte aligned, so at most 3 pixels lead.
    std::size_t i = std::min(count, (16 - (reinterpret_cast<std::uintptr_t>(dst) & 15)) / 4 % 4);
    convert_24_scalar(src, dst, i);
    for (; i + 16 <= count; i += 16) {
        const std::uint8_t* s = src + 3 * i;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
        auto* d = reinterpret_cast<__m128i*>(dst + i);
        _mm_stream_si128(d, _mm_shuffle_epi8(a, spread));
        _mm_stream_si128(d + 1, _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), spread));
        _mm_stream_si128(d + 2, _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), spread));
        _mm_stream_si128(d + 3, _mm_shuffle_epi8(_mm_srli_si128(c, 4), spread));
    }
    _mm_sfence();
    convert_24_scalar(src + 3 * i, dst + i, count - i);
}
#endif

using RowConverter = void (*)(const std::uint8_t*, std::uint32_t*, std::size_t);

RowConverter pick_convert_24() {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("ssse3")) return convert_24_ssse3;
#endif
    return convert_24_scalar;
}

const RowConverter convert_24 = pick_convert_24();

// 32-bit words as stored. The picture is written once and read back only after the whole file, so
// its lines need not pass through the cache.
void copy_32(const std::uint8_t* src, std::uint32_t* dst, std::size_t count) {
#if defined(__x86_64__)
    std::size_t i = std::min(count, (16 - (reinterpret_cast<std::uintptr_t>(dst) & 15)) / 4 % 4);
    std::memcpy(dst, src, i * 4);
    for (; i + 4 <= count; i += 4) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i)));
    }
    _mm_sfence();
    std::memcpy(dst + i, src + 4 * i, (count - i) * 4);
#else
    std::memcpy(dst, src, count * 4);
#endif
}

template <unsigned Bits>
void convert_indexed(const std::array<std::uint32_t, 256>& palette, const std::uint8_t* src, std::uint32_t* dst,
                     std::size_t count) {
    constexpr unsigned per_byte = 8 / Bits;
    constexpr unsigned index_mask = (1u << Bits) - 1;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned shift = (per_byte - 1 - static_cast<unsigned>(i % per_byte)) * Bits;
        dst[i] = palette[(src[i / per_byte] >> shift) & index_mask];
    }
}

struct MaskConverter {
    Channel red, green, blue, alpha;
    unsigned bytes;  // 2 or 4

    void operator()(const std::uint8_t* src, std::uint32_t* dst, std::size_t count) const {
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t word = bytes == 2 ? le16(src + 2 * i) : le32(src + 4 * i);
            dst[i] = blue(word) | green(word) << 8 | red(word) << 16 | alpha(word) << 24;
        }
    }
};

// A fresh 4 KiB page costs far more on its first touch than the copy of its bytes, and a picture is
// written whole right after it is allocated, so large ones ask for 2 MiB pages over the part of them
// that spans whole ones. Plain malloc still does the allocating: up to its mapping threshold (32 MiB)
// it keeps a freed picture's memory for the next one, which then costs no page faults at all.
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
constexpr std::size_t kHugePagesFrom = std::size_t{4} << 20;

void advise_huge_pages(void* p, std::size_t bytes) {
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (start + kHugePageBytes - 1) & ~std::uintptr_t{kHugePageBytes - 1};
    const std::uintptr_t last = (start + bytes) & ~std::uintptr_t{kHugePageBytes - 1};
    // Advice only: where the system has no huge pages it fails and the pages stay small.
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

PixelBuffer allocate(std::uint64_t words, bool zeroed) {
    const auto bytes = static_cast<std::size_t>(words * 4);
    const bool large = bytes >= kHugePagesFrom;
    void* p = zeroed ? std::calloc(static_cast<std::size_t>(words), 4) : std::malloc(bytes);
    if (p == nullptr) throw std::bad_alloc();
    if (large) advise_huge_pages(p, bytes);
    return PixelBuffer(static_cast<std::uint32_t*>(p));
}

template <class Convert>
void read_uncompressed(Source& source, const Layout& l, std::uint32_t* pixels, Convert convert) {
    const std::uint64_t row_bits = l.width * l.bit_count;
    const std::uint64_t row_bytes = (row_bits + 7) / 8;
    const std::uint64_t stride = (row_bits + 31) / 32 * 4;
    const auto destination = [&](std::uint64_t stored_row) {
        return pixels + (l.top_down ? stored_row : l.height - 1 - stored_row) * l.width;
    };

    std::vector<std::uint8_t> buffer;
    if (stride <= kChunkBytes) {
        const std::uint64_t rows_per_chunk = std::min(kChunkBytes / stride, l.height);
        buffer.resize(static_cast<std::size_t>(rows_per_chunk * stride));
        for (std::uint64_t first = 0; first < l.height;) {
            const std::uint64_t rows = std::min(rows_per_chunk, l.height - first);
            const std::uint64_t bytes = (rows - 1) * stride + row_bytes;
            source.read(l.pixel_offset + first * stride, std::span(buffer.data(), static_cast<std::size_t>(bytes)));
            for (std::uint64_t r = 0; r < rows; ++r) {
                convert(buffer.data() + r * stride, destination(first + r), static_cast<std::size_t>(l.width));
            }
            first += rows;
        }
        return;
    }
    // Rows wider than a chunk are read in pieces of whole bytes.
    const std::uint64_t piece_pixels = kChunkBytes * 8 / l.bit_count / 8 * 8;
    buffer.resize(static_cast<std::size_t>(kChunkBytes));
    for (std::uint64_t row = 0; row < l.height; ++row) {
        for (std::uint64_t x = 0; x < l.width; x += piece_pixels) {
            const std::uint64_t count = std::min(piece_pixels, l.width - x);
            const std::uint64_t bytes = (count * l.bit_count + 7) / 8;
            source.read(l.pixel_offset + row * stride + x * l.bit_count / 8,
                        std::span(buffer.data(), static_cast<std::size_t>(bytes)));
            convert(buffer.data(), destination(row) + x, static_cast<std::size_t>(count));
        }
    }
}

// 32-bit rows whose words are already B,G,R,A: stored top-down they are read straight into place in
// one go. Stored bottom-up, reading them one row at a time costs a call per row, so they go through
// the chunk buffer like the other formats and are copied into place with streaming stores.
void read_direct_32(Source& source, const Layout& l, std::uint32_t* pixels) {
    if (l.top_down) {
        const std::uint64_t needed = l.width * 4 * l.height;
        source.read(l.pixel_offset, std::span(reinterpret_cast<std::uint8_t*>(pixels), static_cast<std::size_t>(needed)));
        return;
    }
    read_uncompressed(source, l, pixels, copy_32);
}

// The RLE stream, read through a small buffer from the pixel offset up to the end of the file.
class StreamReader {
public:
    StreamReader(Source& source, std::uint64_t begin, std::uint64_t end)
        : source_(source), next_(begin), end_(end), buffer_(static_cast<std::size_t>(std::min<std::uint64_t>(end - begin, 64 * 1024))) {}

    bool at_end() const { return pos_ == len_ && next_ == end_; }
    std::uint64_t offset() const { return next_ - (len_ - pos_); }

    std::uint8_t byte() {
        if (pos_ == len_) {
            if (next_ == end_) fail("RLE data ends at offset " + dec(end_) + " inside a code");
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

// RLE8 and RLE4, rows bottom-up. Pixels the stream skips stay the zero word. A stream that stops
// between two codes ends the picture as an end-of-bitmap code would.
void read_rle(Source& source, const Layout& l, std::uint32_t* pixels) {
    const bool four = l.compression == kBiRle4;
    StreamReader in(source, l.pixel_offset, l.file_size);
    std::uint64_t x = 0, y = 0;
    // Every code but a zero delta moves on through the picture, so this many codes is more than any
    // stream can use; the cap keeps the work linear in the picture's size however long the file.
    std::uint64_t codes_left = l.width * l.height + 2 * l.height + 16;
    const auto row = [&] { return pixels + (l.height - 1 - y) * l.width; };
    const auto check_run = [&](std::uint64_t count) {
        if (x + count > l.width) {
            fail("RLE run of " + dec(count) + " pixels at column " + dec(x) + " of stored row " + dec(y) +
                 " writes past the picture width " + dec(l.width));
        }
    };

    while (y < l.height && !in.at_end()) {
        if (codes_left-- == 0) {
            fail("RLE data at offset " + dec(in.offset()) + " holds more codes than the picture can use");
        }
        const std::uint8_t count = in.byte();
        const std::uint8_t value = in.byte();
        if (count > 0) {  // a run of one index (RLE4: two alternating indices)
            check_run(count);
            std::uint32_t* out = row() + x;
            if (four) {
                const std::uint32_t colors[2] = {l.palette[value >> 4], l.palette[value & 0x0F]};
                for (unsigned i = 0; i < count; ++i) out[i] = colors[i & 1];
            } else {
                std::fill_n(out, count, l.palette[value]);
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
            if (x + dx > l.width || y + dy > l.height) {
                fail("RLE delta " + dec(std::uint64_t{dx}) + "," + dec(std::uint64_t{dy}) + " at column " + dec(x) +
                     " of stored row " + dec(y) + " moves past the picture");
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
                    out[2 * i] = l.palette[b >> 4];
                    if (2 * i + 1 < value) out[2 * i + 1] = l.palette[b & 0x0F];
                } else {
                    out[i] = l.palette[b];
                }
            }
            if (bytes % 2 != 0) in.byte();
            x += value;
        }
    }
}

}  // namespace

DecodeResult decode(Source& source, std::uint64_t max_picture_bytes) {
    DecodeResult result;
    try {
        const Layout l = read_layout(source, max_picture_bytes);
        Image& image = result.image;
        image.format = l.format;
        if (l.width == 0 || l.height == 0) return result;  // an empty picture

        const std::uint64_t words = l.width * l.height;
        const bool rle = l.compression == kBiRle8 || l.compression == kBiRle4;
        PixelBuffer pixels = allocate(words, rle);
        if (rle) {
            read_rle(source, l, pixels.get());
        } else if (l.bit_count == 32 && l.masks[0] == 0x00FF0000 && l.masks[1] == 0x0000FF00 &&
                   l.masks[2] == 0x000000FF) {
            read_direct_32(source, l, pixels.get());
        } else {
            switch (l.bit_count) {
                case 1:
                    read_uncompressed(source, l, pixels.get(), [&](auto s, auto d, auto n) {
                        convert_indexed<1>(l.palette, s, d, n);
                    });
                    break;
                case 4:
                    read_uncompressed(source, l, pixels.get(), [&](auto s, auto d, auto n) {
                        convert_indexed<4>(l.palette, s, d, n);
                    });
                    break;
                case 8:
                    read_uncompressed(source, l, pixels.get(), [&](auto s, auto d, auto n) {
                        convert_indexed<8>(l.palette, s, d, n);
                    });
                    break;
                case 24: read_uncompressed(source, l, pixels.get(), convert_24); break;
                default: {
                    // 16 bits keep no alpha; 32 bits take it from the alpha mask when there is one.
                    const MaskConverter convert{Channel(l.masks[0]), Channel(l.masks[1]), Channel(l.masks[2]),
                                                Channel(l.bit_count == 32 ? l.masks[3] : 0), l.bit_count / 8};
                    read_uncompressed(source, l, pixels.get(), convert);
                    break;
                }
            }
        }
        image.width = static_cast<std::int32_t>(l.width);
        image.height = static_cast<std::int32_t>(l.height);
        image.pixels = std::move(pixels);
    } catch (const Failure& failure) {
        result.image = Image{};
        result.error = failure.reason;
    }
    return result;
}

}  // namespace bmp
