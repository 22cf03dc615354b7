#pragma once
// Where a code stream's reader puts its pixels: whole stored rows, bottom-up, of which the pixels kept
// (a part, or the ones a stretch samples) are kept. A reader writes any part of the row it is on; the
// rows and pixels it skips stay the zero word.

#include <cstdint>
#include <vector>

#include "platform/graphics/bmp/BmpDecoder.h"
#include "platform/graphics/bmp/Headers.h"
#include "platform/graphics/bmp/KeptPixels.h"

namespace bmp {

class CodedRows {
public:
    // `pixels`: the kept width * height words, top row first, zeroed beforehand.
    CodedRows(const Layout& layout, const KeptPixels& kept, std::uint32_t* pixels);
    CodedRows(const CodedRows&) = delete;
    CodedRows& operator=(const CodedRows&) = delete;

    // All `layout.width` pixels of stored row `stored_row` (0 at the bottom), to write into; moving to
    // another row finishes the one before. Rows come in increasing order.
    std::uint32_t* row(std::uint64_t stored_row);
    // Finishes the last row; call once the stream has ended.
    void finish();

private:
    const Layout& layout_;
    const KeptPixels kept_;
    std::uint32_t* const pixels_;
    const bool whole_;                    // every pixel is kept: rows are written in place
    std::vector<std::uint32_t> scratch_;  // otherwise the row being written, of which the kept are kept
    std::uint64_t current_ = 0;
    bool started_ = false;
};

}  // namespace bmp
