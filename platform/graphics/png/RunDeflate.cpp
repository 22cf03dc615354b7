#include "platform/graphics/png/RunDeflate.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace png {
namespace {

constexpr std::size_t kLiteralCodes = 286;  // 0-255 bytes, 256 the block's end, 257-285 lengths
constexpr std::size_t kDistanceCodes = 30;
constexpr std::size_t kLengthCodes = 19;  // of the code lengths
constexpr int kEndOfBlock = 256;
constexpr std::size_t kMinRun = 3, kMaxRun = 258;
// Input bytes a block: small enough for its codes to follow the picture, large enough to pay for them.
constexpr std::size_t kBlockBytes = std::size_t{64} << 10;
// Runs a block: one that fills this ends early (its bytes are then mostly runs, and small).
constexpr std::size_t kMostRuns = 2048;
// The literals' codes are kept to 14 bits, so that four of them go between two flushes.
constexpr int kLiteralLimit = 14;

// Each length's code, and its extra bits' count and base.
struct LengthCode {
    std::uint16_t code;
    std::uint8_t extra_bits;
    std::uint16_t base;
};
constexpr std::array<LengthCode, kMaxRun + 1> length_codes() {
    constexpr std::uint8_t kExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    std::array<LengthCode, kMaxRun + 1> table{};
    std::size_t base = kMinRun;
    for (int code = 0; code < 28; ++code) {
        for (std::size_t i = 0; i < (std::size_t{1} << kExtra[code]); ++i) {
            table[base + i] = {static_cast<std::uint16_t>(257 + code), kExtra[code], static_cast<std::uint16_t>(base)};
        }
        base += std::size_t{1} << kExtra[code];
    }
    table[kMaxRun] = {285, 0, kMaxRun};
    return table;
}
constexpr auto kLengths = length_codes();

// The order in which the code lengths' own lengths are sent.
constexpr std::uint8_t kLengthOrder[kLengthCodes] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Bits in the order deflate sends them, least significant first, into memory reserved beforehand
// with 8 bytes to spare. Up to 56 bits may be put between two flushes.
class BitWriter {
public:
    explicit BitWriter(std::uint8_t* at) : at_(at) {}
    void put(std::uint64_t bits, int count) {
        buffer_ |= bits << filled_;
        filled_ += count;
    }
    // Writes the whole bytes held (all eight, of which the rest are written again later).
    void flush() {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(at_, &buffer_, 8);
        } else {
            for (int i = 0; i < 8; ++i) at_[i] = static_cast<std::uint8_t>(buffer_ >> (8 * i));
        }
        const int whole = filled_ >> 3;
        at_ += whole;
        buffer_ = whole == 8 ? 0 : buffer_ >> (8 * whole);
        filled_ &= 7;
    }
    void put_flushed(std::uint64_t bits, int count) {
        put(bits, count);
        flush();
    }
    // Pads to a whole byte and returns where the bytes end.
    std::uint8_t* finish() {
        flush();
        if (filled_ > 0) *at_++ = static_cast<std::uint8_t>(buffer_);
        filled_ = 0;
        buffer_ = 0;
        return at_;
    }

private:
    std::uint8_t* at_;
    std::uint64_t buffer_ = 0;
    int filled_ = 0;
};

// Canonical codes for the lengths, bit-reversed as deflate sends them.
void codes_of(const std::uint8_t* lengths, std::size_t symbols, std::uint32_t* codes) {
    std::uint32_t count[16] = {}, next[16] = {};
    for (std::size_t s = 0; s < symbols; ++s) ++count[lengths[s]];
    count[0] = 0;
    for (int bits = 1, code = 0; bits < 16; ++bits) {
        code = (code + static_cast<int>(count[bits - 1])) << 1;
        next[bits] = static_cast<std::uint32_t>(code);
    }
    for (std::size_t s = 0; s < symbols; ++s) {
        const int n = lengths[s];
        if (n == 0) continue;
        std::uint32_t code = next[n]++, reversed = 0;
        for (int i = 0; i < n; ++i, code >>= 1) reversed = reversed << 1 | (code & 1);
        codes[s] = reversed;
    }
}

// A run of the byte before: where it starts, from the block's start, and its length.
struct Run {
    std::uint32_t at;
    std::uint32_t length;
};

// A block's bytes: literals, but for the runs in it.
struct Block {
    const std::uint8_t* bytes;
    std::size_t size;
    const Run* runs;
    std::size_t run_count;
};

// Whether a run starts at `i`: it and the two bytes after it repeat the one before.
bool run_at(const std::uint8_t* bytes, std::size_t size, std::size_t i, int before) {
    const int previous = i == 0 ? before : bytes[i - 1];
    return i + kMinRun <= size && bytes[i] == previous && bytes[i + 1] == previous && bytes[i + 2] == previous;
}

// The first place in [i, end) where a run starts, or `end`. Filtered grain has few runs, so sixteen
// places are tried at a time.
std::size_t next_run(const std::uint8_t* bytes, std::size_t size, std::size_t i, std::size_t end, int before) {
    if (i == 0) {
        if (i < end && run_at(bytes, size, i, before)) return i;
        ++i;
    }
#ifdef __SSE2__
    for (; i < end && i + 18 <= size; i += 16) {
        const auto load = [&](std::size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at)); };
        const __m128i before_these = load(i - 1), these = load(i), next = load(i + 1), after = load(i + 2);
        const __m128i repeats =
            _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(before_these, these), _mm_cmpeq_epi8(these, next)),
                          _mm_cmpeq_epi8(next, after));
        auto found = static_cast<std::uint32_t>(_mm_movemask_epi8(repeats));
        if (end - i < 16) found &= (1u << (end - i)) - 1;
        if (found != 0) return i + static_cast<std::size_t>(std::countr_zero(found));
    }
#endif
    for (; i < end; ++i) {
        if (run_at(bytes, size, i, before)) return i;
    }
    return end;
}

// How long the run at `i` is: the bytes from it on that equal it, kMaxRun at most. Flat areas make
// long runs, so eight bytes are compared at a time.
std::size_t run_length(const std::uint8_t* bytes, std::size_t size, std::size_t i) {
    const std::size_t most = std::min(kMaxRun, size - i);
    const std::uint64_t repeated = bytes[i] * 0x0101010101010101u;
    std::size_t n = kMinRun;
    for (; n + 8 <= most; n += 8) {
        std::uint64_t these;
        std::memcpy(&these, bytes + i + n, 8);
        if (const std::uint64_t differ = these ^ repeated; differ != 0) {
            const int first =
                std::endian::native == std::endian::little ? std::countr_zero(differ) : std::countl_zero(differ);
            return n + static_cast<std::size_t>(first / 8);
        }
    }
    while (n < most && bytes[i + n] == bytes[i]) ++n;
    return n;
}

// Adds the bytes [from, to) to the counts, in four tables so that a byte repeated does not wait on
// its own count.
void count_bytes(const std::uint8_t* bytes, std::size_t from, std::size_t to, std::uint32_t (&split)[4][256]) {
    std::size_t i = from;
    for (; i + 8 <= to; i += 8) {
        std::uint64_t x;
        std::memcpy(&x, bytes + i, 8);
        ++split[0][x & 0xff];
        ++split[1][(x >> 8) & 0xff];
        ++split[2][(x >> 16) & 0xff];
        ++split[3][(x >> 24) & 0xff];
        ++split[0][(x >> 32) & 0xff];
        ++split[1][(x >> 40) & 0xff];
        ++split[2][(x >> 48) & 0xff];
        ++split[3][x >> 56];
    }
    for (; i < to; ++i) ++split[0][bytes[i]];
}

// The counts of the literal and length codes of the block.
void count_codes(const Block& block, std::uint32_t* counts) {
    std::uint32_t split[4][256] = {};
    std::size_t at = 0;
    for (std::size_t r = 0; r < block.run_count; ++r) {
        const Run& run = block.runs[r];
        count_bytes(block.bytes, at, run.at, split);
        ++counts[kLengths[run.length].code];
        at = run.at + run.length;
    }
    count_bytes(block.bytes, at, block.size, split);
    for (std::size_t b = 0; b < 256; ++b) counts[b] = split[0][b] + split[1][b] + split[2][b] + split[3][b];
    counts[kEndOfBlock] = 1;
}

// The block's header: its kind, then the lengths of its literal and length code and of its distance
// code, themselves coded.
void write_header(const std::uint8_t* lengths, std::size_t literals, std::size_t distances, bool final_block,
                  BitWriter& bits) {
    // The lengths of both codes as one sequence, runs of them coded by 16 (the last again), 17 and 18
    // (zeros): each entry its symbol and its extra bits.
    std::uint8_t sequence[kLiteralCodes + kDistanceCodes];
    std::memcpy(sequence, lengths, literals);
    std::memcpy(sequence + literals, lengths + kLiteralCodes, distances);
    const std::size_t total = literals + distances;
    struct Coded {
        std::uint8_t symbol, extra;
    };
    Coded coded[kLiteralCodes + kDistanceCodes];
    std::size_t n = 0;
    for (std::size_t i = 0; i < total;) {
        const std::uint8_t value = sequence[i];
        std::size_t run = 1;
        while (i + run < total && sequence[i + run] == value) ++run;
        i += run;
        if (value == 0) {
            for (; run >= 11; run -= std::min<std::size_t>(run, 138)) {
                coded[n++] = {18, static_cast<std::uint8_t>(std::min<std::size_t>(run, 138) - 11)};
            }
            if (run >= 3) {
                coded[n++] = {17, static_cast<std::uint8_t>(run - 3)};
                run = 0;
            }
        } else {
            coded[n++] = {value, 0};
            --run;
            for (; run >= 3; run -= std::min<std::size_t>(run, 6)) {
                coded[n++] = {16, static_cast<std::uint8_t>(std::min<std::size_t>(run, 6) - 3)};
            }
        }
        for (; run > 0; --run) coded[n++] = {value, 0};
    }
    std::uint32_t length_counts[kLengthCodes] = {};
    for (std::size_t i = 0; i < n; ++i) ++length_counts[coded[i].symbol];
    std::uint8_t length_lengths[kLengthCodes] = {};
    code_lengths(length_counts, kLengthCodes, 7, length_lengths);
    std::uint32_t length_codes[kLengthCodes] = {};
    codes_of(length_lengths, kLengthCodes, length_codes);
    std::size_t sent = kLengthCodes;
    while (sent > 4 && length_lengths[kLengthOrder[sent - 1]] == 0) --sent;

    bits.put(final_block ? 1 : 0, 1);
    bits.put(2, 2);  // dynamic Huffman codes
    bits.put(static_cast<std::uint32_t>(literals - 257), 5);
    bits.put(static_cast<std::uint32_t>(distances - 1), 5);
    bits.put_flushed(static_cast<std::uint32_t>(sent - 4), 4);
    for (std::size_t i = 0; i < sent; ++i) bits.put_flushed(length_lengths[kLengthOrder[i]], 3);
    static constexpr int kExtraBits[3] = {2, 3, 7};
    for (std::size_t i = 0; i < n; ++i) {
        const Coded c = coded[i];
        bits.put(length_codes[c.symbol], length_lengths[c.symbol]);
        bits.put_flushed(c.extra, c.symbol >= 16 ? kExtraBits[c.symbol - 16] : 0);
    }
}

// The literals [from, to) of the block, four between two flushes (each 14 bits at most).
void write_literals(const std::uint8_t* bytes, std::size_t from, std::size_t to, const std::uint32_t* codes,
                    BitWriter& bits) {
    const auto put = [&](std::uint8_t byte) { bits.put(codes[byte] & 0xffff, static_cast<int>(codes[byte] >> 16)); };
    std::size_t i = from;
    for (; i + 4 <= to; i += 4) {
        put(bytes[i]);
        put(bytes[i + 1]);
        put(bytes[i + 2]);
        put(bytes[i + 3]);
        bits.flush();
    }
    for (; i < to; ++i) put(bytes[i]);
    bits.flush();
}

void write_block(const Block& block, bool final_block, BitWriter& bits) {
    std::uint32_t counts[kLiteralCodes] = {};
    count_codes(block, counts);
    std::uint32_t distance_counts[kDistanceCodes] = {};
    distance_counts[0] = 1;  // distance 1, the only one; a code of two keeps every inflater content
    distance_counts[1] = 1;
    std::uint8_t lengths[kLiteralCodes + kDistanceCodes] = {};
    code_lengths(counts, kLiteralCodes, kLiteralLimit, lengths);
    code_lengths(distance_counts, kDistanceCodes, 15, lengths + kLiteralCodes);
    std::size_t literals = kLiteralCodes;
    while (literals > 257 && lengths[literals - 1] == 0) --literals;
    constexpr std::size_t kDistances = 2;
    write_header(lengths, literals, kDistances, final_block, bits);

    std::uint32_t codes[kLiteralCodes + kDistanceCodes] = {};
    codes_of(lengths, kLiteralCodes, codes);
    codes_of(lengths + kLiteralCodes, kDistanceCodes, codes + kLiteralCodes);
    // A run: its length's code, the length's extra bits and the distance's code, 20 bits at most.
    const std::uint32_t distance_code = codes[kLiteralCodes];
    const int distance_bits = lengths[kLiteralCodes];
    for (std::size_t s = 0; s < kLiteralCodes; ++s) codes[s] |= std::uint32_t{lengths[s]} << 16;
    std::size_t at = 0;
    for (std::size_t r = 0; r < block.run_count; ++r) {
        const Run& run = block.runs[r];
        write_literals(block.bytes, at, run.at, codes, bits);
        const LengthCode& l = kLengths[run.length];
        bits.put(codes[l.code] & 0xffff, lengths[l.code]);
        bits.put(run.length - l.base, l.extra_bits);
        bits.put_flushed(distance_code, distance_bits);
        at = run.at + run.length;
    }
    write_literals(block.bytes, at, block.size, codes, bits);
    bits.put_flushed(codes[kEndOfBlock] & 0xffff, lengths[kEndOfBlock]);
}

}  // namespace

void code_lengths(const std::uint32_t* counts, std::size_t symbols, int limit, std::uint8_t* lengths) {
    if (symbols > kMostSymbols) throw std::invalid_argument("more symbols than a deflate code has");
    std::fill(lengths, lengths + symbols, std::uint8_t{0});
    // Every block builds its codes, so nothing here is allocated.
    std::array<std::uint16_t, kMostSymbols> used;
    std::size_t leaves = 0;
    for (std::size_t s = 0; s < symbols; ++s) {
        if (counts[s] > 0) used[leaves++] = static_cast<std::uint16_t>(s);
    }
    for (std::size_t s = 0; leaves < 2 && s < symbols; ++s) {  // two symbols at least
        if (counts[s] == 0) used[leaves++] = static_cast<std::uint16_t>(s);
    }
    std::sort(used.begin(), used.begin() + static_cast<std::ptrdiff_t>(leaves));
    std::array<std::uint64_t, kMostSymbols> weights;
    for (std::size_t i = 0; i < leaves; ++i) weights[i] = std::max<std::uint32_t>(counts[used[i]], 1);
    // Huffman's merging, over the leaves in order of weight (then of symbol) and the merged nodes as
    // they come (which come in order too); lengths too long flatten the weights and start again.
    for (;;) {
        std::array<std::uint64_t, kMostSymbols> order;  // each leaf's weight, then its place in `used`
        for (std::size_t i = 0; i < leaves; ++i) order[i] = weights[i] << 9 | i;
        std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(leaves));
        struct Node {
            std::uint64_t weight;
            int parent;
        };
        std::array<Node, 2 * kMostSymbols> nodes;
        for (std::size_t i = 0; i < leaves; ++i) nodes[i] = {order[i] >> 9, -1};
        std::size_t next_leaf = 0, next_merged = leaves, made = leaves;
        const auto take = [&] {
            if (next_leaf < leaves && (next_merged >= made || nodes[next_leaf].weight <= nodes[next_merged].weight)) {
                return next_leaf++;
            }
            return next_merged++;
        };
        for (; made < 2 * leaves - 1; ++made) {
            const std::size_t x = take(), y = take();
            nodes[made] = {nodes[x].weight + nodes[y].weight, -1};
            nodes[x].parent = nodes[y].parent = static_cast<int>(made);
        }
        std::array<int, 2 * kMostSymbols> depth;
        int deepest = 0;
        for (std::size_t i = 2 * leaves - 1; i-- > 0;) {
            depth[i] = nodes[i].parent >= 0 ? depth[static_cast<std::size_t>(nodes[i].parent)] + 1 : 0;
            if (i < leaves) deepest = std::max(deepest, depth[i]);
        }
        if (deepest <= limit) {
            for (std::size_t i = 0; i < leaves; ++i) {
                lengths[used[order[i] & 0x1ff]] = static_cast<std::uint8_t>(depth[i]);
            }
            return;
        }
        for (std::size_t i = 0; i < leaves; ++i) weights[i] = (weights[i] + 1) / 2;
    }
}

std::size_t deflate_runs_bound(std::size_t size) {
    // At most 14 bits a literal (a run, of three bytes or more, 20 bits at most), 600 bytes of codes a
    // block, and the ending; a block holds at least kMostRuns runs' bytes, or kBlockBytes.
    return size * 2 + (size / (kMostRuns * kMinRun) + 1) * 600 + 16;
}

std::size_t deflate_runs(const std::uint8_t* bytes, std::size_t size, int before, bool last, std::uint8_t* out) {
    BitWriter bits(out);
    Run runs[kMostRuns];
    std::size_t i = 0;
    do {
        // The block: the runs from i on, until kBlockBytes or kMostRuns; it ends past the last run.
        const std::size_t start = i, end = std::min(size, i + kBlockBytes);
        std::size_t count = 0;
        while (i < end && count < kMostRuns) {
            const std::size_t at = next_run(bytes, size, i, end, before);
            if (at == end) {
                i = end;
                break;
            }
            const std::size_t length = run_length(bytes, size, at);
            runs[count++] = {static_cast<std::uint32_t>(at - start), static_cast<std::uint32_t>(length)};
            i = at + length;
        }
        write_block({bytes + start, i - start, runs, count}, last && i == size, bits);
    } while (i < size);
    if (!last) {  // an empty stored block: the piece ends on a byte boundary
        bits.put_flushed(0, 3);
        std::uint8_t* at = bits.finish();
        const std::uint8_t sync[4] = {0x00, 0x00, 0xff, 0xff};
        std::memcpy(at, sync, 4);
        return static_cast<std::size_t>(at + 4 - out);
    }
    return static_cast<std::size_t>(bits.finish() - out);
}

}  // namespace png
