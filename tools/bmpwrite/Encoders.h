#pragma once
// The codings a test picture may need beyond the plain rows: the OS/2 ones, Huffman 1D (the fax code)
// and RLE24, and RLE8 as the common writers store it. Small encoders that write valid streams, not the
// shortest ones.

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

// 8-bit indices (row by row from the top) stored bottom-up as RLE8 the way ImageMagick and
// GraphicsMagick write it: each row padded with zeros to a multiple of four bytes and the padded row
// coded as runs of equal bytes, so runs pass the row's end; an end of line after each row, then an end
// of bitmap.
std::vector<std::uint8_t> rle8_over_padding(int width, int height, const std::vector<std::uint8_t>& indices);

}  // namespace bmpwrite
