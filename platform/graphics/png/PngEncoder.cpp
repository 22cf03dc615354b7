#include "platform/graphics/png/PngEncoder.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <future>
#include <new>
#include <stdexcept>
#include <utility>

#include "platform/graphics/PixelLines.h"
#include "platform/graphics/png/PaethFilter.h"
#include "platform/graphics/png/RunDeflate.h"
#include "platform/system/WorkQueue.h"

namespace png {
namespace {

constexpr std::size_t kWindow = std::size_t{32} << 10;  // what deflate may look back over
constexpr std::size_t kMostSlots = 32;                  // pieces in flight, however many threads
constexpr std::uint64_t kNoRow = ~std::uint64_t{0};

void put32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

// The zlib stream's two first bytes: deflate with a 32 KiB window, and the level it was packed at.
std::array<std::uint8_t, 2> zlib_header(int zlib_level) {
    const std::uint8_t flags = zlib_level <= 1 ? 0x01 : zlib_level <= 5 ? 0x5e : zlib_level == 6 ? 0x9c : 0xda;
    return {0x78, flags};
}

// The last kWindow bytes of `before` followed by `bytes[0, size)`.
void keep_tail(std::vector<std::uint8_t>& into, const std::vector<std::uint8_t>& before, const std::uint8_t* bytes,
               std::size_t size) {
    if (size >= kWindow) {
        into.assign(bytes + size - kWindow, bytes + size);
        return;
    }
    const std::size_t kept = std::min(before.size(), kWindow - size);
    into.assign(before.end() - static_cast<std::ptrdiff_t>(kept), before.end());
    into.insert(into.end(), bytes, bytes + size);
}

// Memory for bytes that are written over as soon as it is had: grown without zeroing, since a first
// touch of fresh pages is what such buffers cost most.
class Buffer {
public:
    std::uint8_t* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    // At least `size` bytes, keeping those it held.
    void grow(std::size_t size) {
        if (size <= size_) return;
        auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        if (size_ > 0) std::memcpy(grown.get(), bytes_.get(), size_);
        bytes_ = std::move(grown);
        size_ = size;
    }

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
};

}  // namespace

Compression compression_of(int level) {
    // Paeth leaves photographs and drawings alike mostly small values and long runs of zeros, which
    // runs of the byte before pack smaller than zlib's fast levels pack Up's rows, in a fraction of
    // their time. Only zlib's deeper searches from 6 on pack smaller still, and only where the runs
    // leave little (drawings, flat areas): on the grain of a photograph they find nothing more.
    if (level <= 0) return {Filter::none, 0, Z_DEFAULT_STRATEGY, Packing::stored};
    if (level <= 5) return {Filter::paeth, 1, Z_RLE, Packing::runs};
    return {Filter::paeth, std::min(level, kMostLevel), Z_DEFAULT_STRATEGY, Packing::runs_or_zlib};
}

// One piece in flight: its filtered bytes, what they deflate to, and the memory to do it in.
struct RowEncoder::Slot {
    Slot() = default;
    ~Slot() {
        if (stream_ready) deflateEnd(&stream);
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    std::uint64_t piece = 0;
    Buffer in;  // the filtered bytes, [0, filled)
    std::size_t filled = 0;
    int before = -1;                       // the stream's byte just before the piece, -1 at its start
    std::vector<std::uint8_t> dictionary;  // the stream's bytes just before the piece, for zlib
    std::future<void> deflated;            // valid once posted
    Buffer out;                            // the deflated bytes, [0, written)
    Buffer spare;                          // the other packing's, where both are tried
    std::size_t written = 0;
    std::uint32_t adler = 1;
    Buffer current, above;             // pixels as R,G,B, for the filter
    std::uint64_t above_row = kNoRow;  // the whole row that `above` holds
    z_stream stream{};
    bool stream_ready = false;
};

std::uint64_t RowEncoder::Geometry::first_row(std::uint64_t piece) const {
    return pieces_a_row == 1 ? piece * rows_each : piece / pieces_a_row;
}

std::uint64_t RowEncoder::Geometry::end_row(std::uint64_t piece, std::uint64_t height) const {
    return pieces_a_row == 1 ? std::min(height, (piece + 1) * rows_each) : piece / pieces_a_row + 1;
}

RowEncoder::RowEncoder(std::uint32_t width, std::uint32_t height, int level, Output output, int threads)
    : width_(width),
      height_(height),
      compression_(compression_of(level)),
      output_(std::move(output)),
      threads_(std::max(threads, 1)),
      // One piece at a time on one thread; otherwise four a thread, so that the threads always have
      // the next band's pieces waiting while its rows are composed.
      most_in_flight_(threads_ == 1 ? 1 : std::min(4 * static_cast<std::size_t>(threads_), kMostSlots)),
      queue_(std::make_unique<sys::WorkQueue>(threads_ == 1 ? 0 : threads_)) {
    if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu) {
        throw std::invalid_argument("a PNG picture is 1 to 2^31 - 1 pixels a side");
    }
    Geometry& g = geometry_;
    g.line = 1 + std::uint64_t{3} * width;
    if (g.line <= kPieceBytes) {
        g.rows_each = kPieceBytes / g.line;
        g.pieces_a_row = 1;
        g.pieces = (height + g.rows_each - 1) / g.rows_each;
    } else {
        g.rows_each = 1;
        g.pieces_a_row = (g.line + kPieceBytes - 1) / kPieceBytes;
        g.pieces = height * g.pieces_a_row;
    }
}

RowEncoder::~RowEncoder() = default;

void RowEncoder::begin() {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    output_(kSignature, sizeof kSignature);
    std::uint8_t header[13] = {};
    put32(header, width_);
    put32(header + 4, height_);
    header[8] = 8;  // bits a sample
    header[9] = 2;  // R,G,B
    // compression 0 (deflate), filter method 0, no interlacing
    write_chunk("IHDR", {{header, sizeof header}});
}

void RowEncoder::rows(const graphics::Surface& band) {
    if (band.height <= 0) return;
    if (band.width != static_cast<std::int32_t>(width_) || next_row_ + std::uint64_t(band.height) > height_) {
        throw std::logic_error("rows outside the picture");
    }
    band_top_ = next_row_;
    const std::uint64_t band_end = band_top_ + static_cast<std::uint64_t>(band.height);
    const auto begins_here = [&] {
        return next_piece_ < geometry_.pieces && geometry_.first_row(next_piece_) < band_end;
    };
    for (;;) {
        // The pieces to filter: one carried from the band before, then those that begin in this band,
        // as many as may be in flight.
        std::vector<Slot*> begun;
        if (carried_) begun.push_back(flight_.back().get());
        while (flight_.size() < most_in_flight_ && begins_here()) begun.push_back(&begin_piece());
        if (begun.empty()) {
            if (!begins_here()) break;
            write_oldest();  // all in flight: the oldest makes room
            continue;
        }
        carried_ = false;
        queue_->each(begun.size(), [&](std::size_t i) { filter_piece(*begun[i], band); });
        for (Slot* slot : begun) {
            // The last may go on in the next band: it is kept, filtered so far, and finished there.
            if (geometry_.end_row(slot->piece, height_) > band_end) {
                carried_ = true;
                break;
            }
            post_deflate(*slot);
        }
        if (carried_ || !begins_here()) break;
    }
    // The next band's first row is filtered against this one's last, whose memory is then reused.
    if (band_end < height_ && compression_.filter != Filter::none) {
        above_.resize(std::size_t{3} * width_);
        const auto* last = reinterpret_cast<const std::uint8_t*>(band.bits) +
                           static_cast<std::ptrdiff_t>(band.height - 1) * band.stride_bytes;
        graphics::bgra_to_rgb(last, above_.data(), width_);
    }
    next_row_ = band_end;
    // What is done goes out now; the rest is compressed while the next band is composed.
    while (!flight_.empty() && flight_.front()->deflated.valid() &&
           flight_.front()->deflated.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        write_oldest();
    }
}

RowEncoder::Slot& RowEncoder::begin_piece() {
    std::unique_ptr<Slot> slot;
    if (spare_slots_.empty()) {
        slot = std::make_unique<Slot>();
    } else {
        slot = std::move(spare_slots_.back());
        spare_slots_.pop_back();
    }
    slot->piece = next_piece_++;
    slot->filled = 0;
    flight_.push_back(std::move(slot));
    return *flight_.back();
}

void RowEncoder::post_deflate(Slot& slot) {
    // Pieces are posted in order, so what the stream holds before this one is known here.
    slot.before = last_byte_;
    if (slot.filled > 0) last_byte_ = slot.in.data()[slot.filled - 1];
    if (needs_window()) {
        slot.dictionary.swap(history_);
        keep_tail(history_, slot.dictionary, slot.in.data(), slot.filled);
    }
    slot.deflated = queue_->post([this, &slot] { deflate_piece(slot); });
}

void RowEncoder::write_oldest() {
    std::unique_ptr<Slot> slot = std::move(flight_.front());
    flight_.pop_front();
    slot->deflated.get();  // raises what its compression raised
    write_piece(*slot);
    spare_slots_.push_back(std::move(slot));
}

bool RowEncoder::needs_window() const { return compression_.packing == Packing::runs_or_zlib; }

void RowEncoder::end() {
    if (next_row_ != height_) throw std::logic_error("the picture's rows are not all written");
    while (!flight_.empty()) write_oldest();
    write_chunk("IEND", {});
}

void RowEncoder::filter_piece(Slot& slot, const graphics::Surface& band) const {
    const Geometry& g = geometry_;
    const std::uint64_t first = g.first_row(slot.piece);
    if (g.pieces_a_row == 1) {
        const std::uint64_t end = g.end_row(slot.piece, height_);
        const auto size = static_cast<std::size_t>((end - first) * g.line);
        slot.in.grow(size);
        const std::uint64_t band_end = band_top_ + static_cast<std::uint64_t>(band.height);
        for (std::uint64_t row = first + slot.filled / g.line; row < std::min(end, band_end); ++row) {
            filter_line(row, 0, g.line, band, slot, slot.in.data() + slot.filled);
            slot.filled += static_cast<std::size_t>(g.line);
        }
    } else {
        const std::uint64_t from = slot.piece % g.pieces_a_row * kPieceBytes;
        const std::uint64_t to = std::min(g.line, from + kPieceBytes);
        slot.filled = static_cast<std::size_t>(to - from);
        slot.in.grow(slot.filled);
        filter_line(first, from, to, band, slot, slot.in.data());
    }
}

// Bytes [from, to) of filtered row `row` (its filter byte first, then R,G,B a pixel) into `out`.
void RowEncoder::filter_line(std::uint64_t row, std::uint64_t from, std::uint64_t to, const graphics::Surface& band,
                             Slot& slot, std::uint8_t* out) const {
    if (from == 0) {
        *out++ = static_cast<std::uint8_t>(compression_.filter);
        ++from;
    }
    if (from >= to) return;
    const std::uint64_t d0 = from - 1, d1 = to - 1;                        // the pixels' bytes
    const std::uint64_t p0 = d0 >= 3 ? d0 / 3 - 1 : 0, p1 = (d1 + 2) / 3;  // the pixels they and their left take
    const auto pixels = static_cast<std::size_t>(p1 - p0);
    const auto row_at = [&](std::uint64_t y) {
        return reinterpret_cast<const std::uint8_t*>(band.bits) +
               static_cast<std::ptrdiff_t>(y - band_top_) * band.stride_bytes + 4 * p0;
    };
    const auto count = static_cast<std::size_t>(d1 - d0);
    if (compression_.filter == Filter::none && d0 == 3 * p0 && count == 3 * pixels) {
        graphics::bgra_to_rgb(row_at(row), out, pixels);  // whole pixels: the row as it is
        return;
    }
    slot.current.grow(3 * pixels);
    graphics::bgra_to_rgb(row_at(row), slot.current.data(), pixels);
    const std::uint8_t* x = slot.current.data() + (d0 - 3 * p0);
    if (compression_.filter == Filter::none) {
        std::memcpy(out, x, count);
        return;
    }
    // The row above, as R,G,B: zeros above the first, the band before's last row, or this row's
    // converted just before (for a piece of whole rows, the row above is the one filtered last).
    const bool whole = d0 == 0 && d1 == 3 * std::uint64_t{width_};
    const std::uint8_t* up = nullptr;
    if (row > 0 && row - 1 < band_top_) {
        up = above_.data() + d0;
    } else {
        if (row == 0 || !whole || slot.above_row != row - 1) {
            slot.above.grow(3 * pixels);
            if (row == 0) {
                std::memset(slot.above.data(), 0, 3 * pixels);
            } else {
                graphics::bgra_to_rgb(row_at(row - 1), slot.above.data(), pixels);
            }
        }
        up = slot.above.data() + (d0 - 3 * p0);
    }
    // The first pixel has nothing on its left: its predictor is the byte above.
    std::size_t i = 0;
    for (; d0 + i < 3 && i < count; ++i) out[i] = static_cast<std::uint8_t>(x[i] - up[i]);
    paeth_row(x, up, out, i, count);
    slot.above_row = whole ? row : kNoRow;
    if (whole) std::swap(slot.current, slot.above);
}

void RowEncoder::deflate_piece(Slot& slot) const {
    const bool last = slot.piece + 1 == geometry_.pieces;
    // The check values are libdeflate's, several times faster than zlib's; zlib joins them.
    slot.adler = libdeflate_adler32(1, slot.in.data(), slot.filled);
    if (compression_.packing == Packing::stored) return;  // written as it is, by write_piece()
    slot.out.grow(deflate_runs_bound(slot.filled));
    slot.written = deflate_runs(slot.in.data(), slot.filled, slot.before, last, slot.out.data());
    // zlib's searches are tried only on a piece the runs packed below a fifth: one they packed less is
    // grain that no search finds much more in.
    if (compression_.packing == Packing::runs || slot.written * 5 >= slot.filled) return;
    std::swap(slot.out, slot.spare);
    const std::size_t runs = std::exchange(slot.written, zlib_piece(slot, last));
    if (runs <= slot.written) {
        std::swap(slot.out, slot.spare);
        slot.written = runs;
    }
}

// The piece deflated by zlib into slot.out; returns the bytes written.
std::size_t RowEncoder::zlib_piece(Slot& slot, bool last) const {
    z_stream& z = slot.stream;
    if (!slot.stream_ready) {
        const int started = deflateInit2(&z, compression_.zlib_level, Z_DEFLATED, -15, 8, compression_.zlib_strategy);
        if (started == Z_MEM_ERROR) throw std::bad_alloc();
        if (started != Z_OK) throw std::runtime_error("zlib could not start");
        slot.stream_ready = true;
    } else if (deflateReset(&z) != Z_OK) {
        throw std::runtime_error("zlib could not start");
    }
    if (!slot.dictionary.empty() &&
        deflateSetDictionary(&z, slot.dictionary.data(), static_cast<uInt>(slot.dictionary.size())) != Z_OK) {
        throw std::runtime_error("zlib could not start");
    }
    const std::size_t bound = deflateBound(&z, static_cast<uLong>(slot.filled)) + 64;
    slot.out.grow(bound);
    z.next_in = slot.in.data();
    z.avail_in = static_cast<uInt>(slot.filled);
    z.next_out = slot.out.data();
    z.avail_out = static_cast<uInt>(slot.out.size());
    for (;;) {
        if (z.avail_out == 0) {  // not expected within deflateBound; grown all the same
            const std::size_t used = slot.out.size();
            slot.out.grow(2 * used);
            z.next_out = slot.out.data() + used;
            z.avail_out = static_cast<uInt>(slot.out.size() - used);
        }
        const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        if (result == Z_STREAM_END) break;
        if (result != Z_OK && result != Z_BUF_ERROR) throw std::runtime_error("zlib could not compress");
        if (!last && z.avail_in == 0 && z.avail_out != 0) break;
    }
    return slot.out.size() - z.avail_out;
}

void RowEncoder::write_piece(const Slot& slot) {
    adler_ = static_cast<std::uint32_t>(adler32_combine(adler_, slot.adler, static_cast<z_off_t>(slot.filled)));
    const auto header = zlib_header(compression_.zlib_level);
    std::uint8_t trailer[4];
    put32(trailer, adler_);
    const bool first = slot.piece == 0, last = slot.piece + 1 == geometry_.pieces;
    if (compression_.packing != Packing::stored) {
        write_chunk("IDAT", {{header.data(), first ? header.size() : 0},
                             {slot.out.data(), slot.written},
                             {trailer, last ? sizeof trailer : 0}});
        return;
    }
    // Stored blocks of up to 65535 bytes, each its five bytes (the last flag, the kind, the length and
    // its complement) before the filtered bytes themselves.
    constexpr std::size_t kStoredMost = 65535;
    const std::size_t blocks = std::max<std::size_t>((slot.filled + kStoredMost - 1) / kStoredMost, 1);
    std::vector<std::array<std::uint8_t, 5>> heads(blocks);
    std::vector<Span> spans{{header.data(), first ? header.size() : 0}};
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t from = b * kStoredMost, size = std::min(kStoredMost, slot.filled - from);
        const auto length = static_cast<std::uint16_t>(size);
        heads[b] = {static_cast<std::uint8_t>(last && b + 1 == blocks ? 1 : 0), static_cast<std::uint8_t>(length),
                    static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(~length),
                    static_cast<std::uint8_t>(~length >> 8)};
        spans.push_back({heads[b].data(), heads[b].size()});
        spans.push_back({slot.in.data() + from, size});
    }
    spans.push_back({trailer, last ? sizeof trailer : 0});
    write_chunk("IDAT", spans.data(), spans.size());
}

void RowEncoder::write_chunk(const char* type, std::initializer_list<Span> spans) {
    write_chunk(type, spans.begin(), spans.size());
}

void RowEncoder::write_chunk(const char* type, const Span* spans, std::size_t count) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < count; ++i) length += spans[i].second;
    std::uint8_t head[8];
    put32(head, static_cast<std::uint32_t>(length));
    std::memcpy(head + 4, type, 4);
    std::uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    output_(head, sizeof head);
    for (std::size_t i = 0; i < count; ++i) {
        const auto [bytes, size] = spans[i];
        if (size == 0) continue;
        crc = libdeflate_crc32(crc, bytes, size);
        output_(bytes, size);
    }
    std::uint8_t tail[4];
    put32(tail, crc);
    output_(tail, sizeof tail);
}

}  // namespace png
