#pragma once
// A deflate encoder made for filtered pixel rows: literals and runs of the byte before (distance 1),
// under Huffman codes built for each block from its own bytes. Filtered rows are mostly small values
// and runs of zeros, which this packs about as small as zlib's run-length strategy does, in less time.
// Its pieces join into one deflate stream as zlib's do when flushed: each ends on a byte boundary.

#include <cstddef>
#include <cstdint>

namespace png {

// The most bytes deflate_runs() writes for `size` bytes.
std::size_t deflate_runs_bound(std::size_t size);

// The bytes [0, size) of the stream as one or more blocks written at `out`, which holds
// deflate_runs_bound(size) bytes; returns how many were written. `before` is the stream's byte just
// before them (a run may go on from it), or -1 at its start. The last piece sets the final block's
// flag; any other ends with an empty stored block, as zlib's Z_SYNC_FLUSH does.
std::size_t deflate_runs(const std::uint8_t* bytes, std::size_t size, int before, bool last, std::uint8_t* out);

// The most symbols a deflate code has (the literals and lengths' 286, and two more never used).
inline constexpr std::size_t kMostSymbols = 288;

// The Huffman code lengths, at most `limit` bits, for the symbols' counts (at most kMostSymbols of
// them): 0 for a symbol not used, and at least two symbols coded (1 bit each where fewer are used), as
// every inflater accepts.
void code_lengths(const std::uint32_t* counts, std::size_t symbols, int limit, std::uint8_t* lengths);

}  // namespace png
