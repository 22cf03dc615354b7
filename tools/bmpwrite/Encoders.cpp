#include "tools/bmpwrite/Encoders.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "platform/graphics/bmp/FaxCodes.h"

namespace bmpwrite {
namespace {

class BitWriter {
public:
    void put(const std::string& bits) {
        for (const char bit : bits) {
            if (used_ % 8 == 0) out_.push_back(0);
            if (bit == '1') out_.back() = static_cast<std::uint8_t>(out_.back() | 0x80 >> (used_ % 8));
            ++used_;
        }
    }
    // Zero fill up to where `bits` more bits end a byte.
    void align_end(std::size_t bits) {
        while ((used_ + bits) % 8 != 0) put("0");
    }
    std::vector<std::uint8_t> bytes() const { return out_; }

private:
    std::vector<std::uint8_t> out_;
    std::size_t used_ = 0;
};

std::string code_for(std::span<const bmp::FaxCode> codes, unsigned run) {
    for (const bmp::FaxCode& code : codes) {
        if (code.run == run) return code.bits;
    }
    throw std::logic_error("no fax code for a run of " + std::to_string(run));
}

// Make-up codes for the run's multiples of 64 (2560 at a time beyond that), then its terminating code.
void put_run(BitWriter& out, unsigned run, bool black) {
    const auto own = black ? bmp::black_fax_codes() : bmp::white_fax_codes();
    const auto make_up = [&](unsigned length) {
        out.put(length <= 1728 ? code_for(own, length) : code_for(bmp::shared_fax_codes(), length));
    };
    for (; run >= 2560; run -= 2560) make_up(2560);
    if (run >= 64) make_up(run / 64 * 64);
    out.put(code_for(own, run % 64));
}

}  // namespace

std::vector<std::uint8_t> huffman_1d(int width, int height, const std::vector<std::uint8_t>& bits, bool end_of_lines) {
    if (bits.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        throw std::invalid_argument("pixel count does not match the size");
    }
    BitWriter out;
    for (int y = height - 1; y >= 0; --y) {
        if (end_of_lines) {
            out.align_end(bmp::kFaxEndOfLineBits);
            out.put("000000000001");
        }
        const std::uint8_t* row = bits.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        bool black = false;
        for (int x = 0; x < width;) {
            int end = x;
            while (end < width && (row[end] != 0) == black) ++end;
            put_run(out, static_cast<unsigned>(end - x), black);
            x = end;
            black = !black;
        }
    }
    return out.bytes();
}

std::vector<std::uint8_t> rle24(int width, int height, const std::vector<std::uint32_t>& rgb) {
    if (rgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        throw std::invalid_argument("pixel count does not match the size");
    }
    std::vector<std::uint8_t> out;
    const auto put_pixel = [&out](std::uint32_t p) {
        out.insert(out.end(), {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
                               static_cast<std::uint8_t>(p >> 16)});
    };
    for (int y = height - 1; y >= 0; --y) {
        const std::uint32_t* row = rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = 0; x < width;) {
            int same = 1;
            while (x + same < width && same < 255 && row[x + same] == row[x]) ++same;
            int differ = 1;  // pixels up to the next pair of equal ones, which start a run
            while (x + differ < width && differ < 255 && row[x + differ] != row[x + differ - 1]) ++differ;
            if (x + differ < width && row[x + differ] == row[x + differ - 1]) --differ;
            if (same == 1 && differ >= 3) {  // 1 and 2 would read as escape codes
                out.insert(out.end(), {0, static_cast<std::uint8_t>(differ)});
                for (int i = 0; i < differ; ++i) put_pixel(row[x + i]);
                if (3 * differ % 2 != 0) out.push_back(0);
                x += differ;
            } else {
                out.push_back(static_cast<std::uint8_t>(same));
                put_pixel(row[x]);
                x += same;
            }
        }
        if (y > 0) out.insert(out.end(), {0, 0});
    }
    out.insert(out.end(), {0, 1});
    return out;
}

std::vector<std::uint8_t> rle8_over_padding(int width, int height, const std::vector<std::uint8_t>& indices) {
    if (indices.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        throw std::invalid_argument("pixel count does not match the size");
    }
    const auto padded = static_cast<std::size_t>((width + 3) / 4 * 4);
    std::vector<std::uint8_t> out;
    for (int y = height - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(padded, 0);
        std::copy_n(indices.begin() + static_cast<std::ptrdiff_t>(y) * width, width, row.begin());
        for (std::size_t x = 0; x < padded;) {
            std::size_t same = 1;
            while (x + same < padded && same < 255 && row[x + same] == row[x]) ++same;
            out.insert(out.end(), {static_cast<std::uint8_t>(same), row[x]});
            x += same;
        }
        out.insert(out.end(), {0, 0});
    }
    out.insert(out.end(), {0, 1});
    return out;
}

}  // namespace bmpwrite
