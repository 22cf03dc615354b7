#pragma once
// The two OS/2 codings a test picture may need: Huffman 1D (the fax code) and RLE24. Small encoders
// that write valid streams, not the shortest ones.

#include <cstdint>
#include <vector>

namespace bmpwrite {

// 1-bit rows (0 white, 1 black; row by row from the top) stored bottom-up in the fax code, each a
// white run, a black run and so on. With `end_of_lines`, an end-of-line code, byte-aligned by zero
// fill, comes before every row. The last byte is padded with zeros.
std::vector<std::uint8_t> huffman_1d(int width, int height, const std::vector<std::uint8_t>& bits,
                                     bool end_of_lines = false);

// 24-bit pixels (0x00RRGGBB, row by row from the top) stored bottom-up as RLE24: runs of equal pixels,
// absolute runs of three or more, an end of line after each row but the last, then an end of bitmap.
std::vector<std::uint8_t> rle24(int width, int height, const std::vector<std::uint32_t>& rgb);

}  // namespace bmpwrite
