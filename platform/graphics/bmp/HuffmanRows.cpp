#include "platform/graphics/bmp/HuffmanRows.h"

#include <algorithm>
#include <array>
#include <bit>
#include <string>
#include <vector>

#include "platform/graphics/bmp/ByteStream.h"
#include "platform/graphics/bmp/FaxCodes.h"
#include "platform/graphics/bmp/Refusal.h"

namespace bmp {
namespace {

constexpr unsigned kPeekBits = 13;  // the longest code

// A code found by its first kPeekBits bits; length 0 means no code starts with them.
struct Entry {
    std::uint8_t length = 0;
    bool terminating = false;
    std::uint16_t run = 0;
};

using CodeTable = std::vector<Entry>;

void add_codes(CodeTable& table, std::span<const FaxCode> codes) {
    for (const FaxCode& code : codes) {
        const std::string bits = code.bits;
        const unsigned spare = kPeekBits - static_cast<unsigned>(bits.size());
        const std::size_t first = std::stoul(bits, nullptr, 2) << spare;
        const Entry entry{static_cast<std::uint8_t>(bits.size()), code.run < 64, code.run};
        std::fill_n(table.begin() + static_cast<std::ptrdiff_t>(first), std::size_t{1} << spare, entry);
    }
}

CodeTable make_table(std::span<const FaxCode> own) {
    CodeTable table(std::size_t{1} << kPeekBits);
    add_codes(table, own);
    add_codes(table, shared_fax_codes());
    return table;
}

// The stream's bits, first bit the highest of its byte.
class BitReader {
public:
    BitReader(ByteStream& in, std::uint64_t max_bits) : in_(in), max_bits_(max_bits) {}

    // The next kPeekBits bits, zeros past the end of the stream; available() says how many are real.
    std::uint32_t peek() {
        while (count_ <= 56 && !in_.at_end()) {
            bits_ |= std::uint64_t{in_.byte()} << (56 - count_);
            count_ += 8;
        }
        return static_cast<std::uint32_t>(bits_ >> (64 - kPeekBits));
    }
    unsigned available() const { return count_; }

    void skip(unsigned n) {
        bits_ = n == 64 ? 0 : bits_ << n;
        count_ -= n;
        used_ += n;
        if (used_ > max_bits_) {
            fail("Huffman data at offset " + decimal(offset()) + " holds more codes than the picture can use");
        }
    }

    // Skips zero bits up to the next one bit and returns true, or returns false at the stream's end.
    bool skip_zeros() {
        for (;;) {
            peek();
            if (count_ == 0) return false;
            if (bits_ != 0) {
                skip(static_cast<unsigned>(std::countl_zero(bits_)));
                return true;
            }
            skip(count_);
        }
    }

    // The file offset of the byte that holds the next bit.
    std::uint64_t offset() const { return in_.offset() - count_ / 8 - (count_ % 8 != 0 ? 1 : 0); }

private:
    ByteStream& in_;
    std::uint64_t bits_ = 0;  // the next count_ bits, from the highest down
    unsigned count_ = 0;
    std::uint64_t used_ = 0;
    std::uint64_t max_bits_;
};

enum class Next { code, end_of_line, end_of_stream };

// Eleven or more zeros then a one: an end-of-line code with its fill. Call when the next bits start
// with eleven zeros.
Next end_of_line(BitReader& bits) {
    if (!bits.skip_zeros()) return Next::end_of_stream;
    bits.skip(1);
    return Next::end_of_line;
}

class HuffmanDecoder {
public:
    HuffmanDecoder(ByteStream& in, const Layout& layout)
        : layout_(layout), bits_(in, 16 * layout.width * layout.height + 128 * layout.height + 1024) {}

    void run(CodedRows& rows) {
        const std::array<std::uint32_t, 2> colours = {layout_.palette[0], layout_.palette[1]};
        for (y_ = 0; y_ < layout_.height; ++y_) {
            if (!skip_ends_of_line()) return;
            x_ = 0;
            for (unsigned colour = 0; x_ < layout_.width; colour ^= 1) {
                std::uint64_t run = 0;
                if (!read_run(colour, run)) return;
                rows.fill(y_, x_, run, colours[colour]);
                x_ += run;
            }
        }
    }

private:
    // Any end-of-line codes before a row; false when the stream ends instead.
    bool skip_ends_of_line() {
        for (;;) {
            const std::uint32_t next = bits_.peek();
            if (bits_.available() == 0) return false;
            if (next >> (kPeekBits - 11) != 0) return true;
            if (end_of_line(bits_) == Next::end_of_stream) return false;
        }
    }

    // Make-up codes, then the terminating code, of one run; false when the stream ends first.
    bool read_run(unsigned colour, std::uint64_t& run) {
        static const std::array<CodeTable, 2> kTables = {make_table(white_fax_codes()), make_table(black_fax_codes())};
        for (;;) {
            const std::uint32_t next = bits_.peek();
            if (bits_.available() == 0) return false;
            if (next >> (kPeekBits - 11) == 0) {  // zeros: fill before an end of line, or the stream's end
                if (end_of_line(bits_) == Next::end_of_stream) return false;
                fail("Huffman end-of-line code at column " + decimal(x_ + run) + " of stored row " + decimal(y_) +
                     ", before the row's " + decimal(layout_.width) + " pixels");
            }
            const Entry& entry = kTables[colour][next];
            if (entry.length == 0) {
                fail("Huffman data at offset " + decimal(bits_.offset()) + " holds no " +
                     (colour == 0 ? "white" : "black") + " run code");
            }
            if (entry.length > bits_.available()) {
                fail("Huffman data ends at offset " + decimal(layout_.file_size) + " inside a code");
            }
            bits_.skip(entry.length);
            run += entry.run;
            if (x_ + run > layout_.width) {
                fail("Huffman run of " + decimal(run) + " pixels at column " + decimal(x_) + " of stored row " +
                     decimal(y_) + " runs past the picture width " + decimal(layout_.width));
            }
            if (entry.terminating) return true;
        }
    }

    const Layout& layout_;
    BitReader bits_;
    std::uint64_t x_ = 0, y_ = 0;
};

}  // namespace

void read_huffman(Source& source, const Layout& layout, CodedRows& rows) {
    ByteStream in(source, layout.pixel_offset, layout.file_size, "Huffman");
    HuffmanDecoder(in, layout).run(rows);
    rows.finish();
}

}  // namespace bmp
