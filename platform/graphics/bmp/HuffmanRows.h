#pragma once
// What decode() relies on to read OS/2 Huffman 1D pictures: 1-bit rows in the fax code, each a white
// run, a black run and so on until the row is full, every code checked against the picture.

#include <cstdint>

#include "platform/graphics/bmp/BmpDecoder.h"
#include "platform/graphics/bmp/CodedRows.h"
#include "platform/graphics/bmp/Headers.h"

namespace bmp {

// Rows bottom-up into `rows`; white is
// palette entry 0, black entry 1. End-of-line codes, with zero fill before them, may come before any
// row. A stream that stops between two codes, or in zero fill, ends the picture: the rest stays the
// zero word. Work is linear in the picture's size whatever the stream.
void read_huffman(Source& source, const Layout& layout, CodedRows& rows);

}  // namespace bmp
