#pragma once
// An 8-bit RGB PNG written from 32-bit B,G,R,A rows as they are finished, compressed on all cores.
//
// The filtered rows form one byte stream, cut into pieces at places fixed by the picture's width alone
// (whole rows up to kPieceBytes, or a very long row in pieces of kPieceBytes). Each piece is filtered
// as its rows are handed over, then deflated on the encoder's threads while the next rows are made,
// primed with the stream before it and ended on a byte boundary, so that the pieces join byte for byte
// into one zlib stream. The file is therefore the same whatever the thread count and however the rows
// come in bands, and the memory it takes is a few pieces beside the rows handed over (and one row's
// copy between bands), whatever the picture's size.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/system/WorkQueue.h"

namespace png {

// How hard the rows are packed: 0 stores them (fastest), 9 packs hardest; see compression_of().
inline constexpr int kLeastLevel = 0;
inline constexpr int kMostLevel = 9;

// The filtered bytes of a piece: the one size that decides where the stream is cut.
inline constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

// What a level does: the filter of every row, and how each piece is deflated: stored as it is (in
// deflate's stored blocks, written straight from the filtered bytes), by our own encoder of runs
// (RunDeflate.h), or by that and zlib at its level and strategy where the runs leave little, the
// smaller kept.
enum class Filter : std::uint8_t { none = 0, paeth = 4 };
enum class Packing : std::uint8_t { stored, runs, runs_or_zlib };
struct Compression {
    Filter filter;
    int zlib_level;  // also what the stream's header says
    int zlib_strategy;
    Packing packing;
};
Compression compression_of(int level);

// Writes its bytes in order; raises what it must when it cannot (and nothing is written after that).
using Output = std::function<void(const std::uint8_t* bytes, std::size_t size)>;

class RowEncoder {
public:
    // A picture `width` x `height` (each 1 to 2^31 - 1) at `level`. `threads` (at most) compress its
    // pieces; it changes nothing in the file.
    RowEncoder(std::uint32_t width, std::uint32_t height, int level, Output output, int threads);
    ~RowEncoder();
    RowEncoder(const RowEncoder&) = delete;
    RowEncoder& operator=(const RowEncoder&) = delete;

    // The signature and the header.
    void begin();
    // The next rows, top-down, the picture's width. The band's pixels are done with on return.
    void rows(const graphics::Surface& band);
    // After the last row: the end of the file.
    void end();

private:
    struct Slot;
    struct Geometry {
        std::uint64_t line;          // a filtered row's bytes: its filter byte, then R,G,B each pixel
        std::uint64_t rows_each;     // rows in a piece of whole rows
        std::uint64_t pieces_a_row;  // pieces in a row (1 for pieces of whole rows)
        std::uint64_t pieces;        // in the picture
        std::uint64_t first_row(std::uint64_t piece) const;
        std::uint64_t end_row(std::uint64_t piece, std::uint64_t height) const;
    };

    // A slot for the next piece, at the end of those in flight.
    Slot& begin_piece();
    // Hands the filtered piece to the queue to be deflated.
    void post_deflate(Slot& slot);
    // Waits for the oldest piece in flight to be deflated, and writes it.
    void write_oldest();
    // Whether the pieces may be deflated by zlib, looking back into the piece before.
    bool needs_window() const;
    void filter_piece(Slot& slot, const graphics::Surface& band) const;
    void filter_line(std::uint64_t row, std::uint64_t from, std::uint64_t to, const graphics::Surface& band, Slot& slot,
                     std::uint8_t* out) const;
    void deflate_piece(Slot& slot) const;
    std::size_t zlib_piece(Slot& slot, bool last) const;
    void write_piece(const Slot& slot);
    using Span = std::pair<const std::uint8_t*, std::size_t>;
    void write_chunk(const char* type, std::initializer_list<Span> spans);
    void write_chunk(const char* type, const Span* spans, std::size_t count);

    std::uint32_t width_, height_;
    Compression compression_;
    Output output_;
    int threads_;
    std::size_t most_in_flight_;  // pieces
    Geometry geometry_;
    std::uint64_t next_row_ = 0;                      // the first row of the next band
    std::uint64_t next_piece_ = 0;                    // the first piece not yet begun
    std::uint64_t band_top_ = 0;                      // the current band's first row
    std::deque<std::unique_ptr<Slot>> flight_;        // pieces begun and not yet written, in order
    std::vector<std::unique_ptr<Slot>> spare_slots_;  // for the next pieces
    bool carried_ = false;                            // flight_.back() is a piece begun in the band before
    std::vector<std::uint8_t> above_;                 // the last row of the band before, as R,G,B
    int last_byte_ = -1;                              // the stream's last byte handed to the queue
    std::vector<std::uint8_t> history_;               // the stream's last 32 KiB handed to the queue, where needed
    std::uint32_t adler_ = 1;                         // of the stream written so far
    // Last, so that it ends (its threads done with the slots) first.
    std::unique_ptr<sys::WorkQueue> queue_;
};

}  // namespace png
