#pragma once
// Where a code stream's reader puts its pixels: stored rows, bottom-up, of which the pixels kept (a
// part, or the ones a stretch samples) are kept. A reader writes spans of the row it is on, left to
// right; the rows and pixels it skips stay the zero word. Where not every pixel is kept, the spans go
// through a window of a few thousand pixels, so that a picture of one very long row costs no more than
// the pixels kept.

#include <cstdint>
#include <vector>

#include "platform/graphics/bmp/BmpDecoder.h"
#include "platform/graphics/bmp/Headers.h"
#include "platform/graphics/bmp/KeptPixels.h"

namespace bmp {

class CodedRows {
public:
    // The most pixels one span() may ask for.
    static constexpr std::uint64_t kMostSpan = 4096;

    // `pixels`: the kept width * height words, top row first, zeroed beforehand.
    CodedRows(const Layout& layout, const KeptPixels& kept, std::uint32_t* pixels);
    CodedRows(const CodedRows&) = delete;
    CodedRows& operator=(const CodedRows&) = delete;

    // Where to write pixels [x, x + count) of stored row `stored_row` (0 at the bottom), within the
    // row and at most kMostSpan of them. Rows come in increasing order, and within a row spans go left
    // to right; moving on finishes what was written before.
    std::uint32_t* span(std::uint64_t stored_row, std::uint64_t x, std::uint64_t count);
    // Pixels [x, x + count) of the row, any number of them within it, all `value`.
    void fill(std::uint64_t stored_row, std::uint64_t x, std::uint64_t count, std::uint32_t value);
    // Finishes the last span; call once the stream has ended.
    void finish();

private:
    const Layout& layout_;
    const KeptPixels kept_;
    std::uint32_t* const pixels_;
    const bool whole_;                   // every pixel is kept: rows are written in place
    std::vector<std::uint32_t> window_;  // otherwise pixels [from_, from_ + size_) of the row being written
    std::uint64_t row_ = 0, from_ = 0, size_ = 0;
    bool started_ = false;
};

}  // namespace bmp
