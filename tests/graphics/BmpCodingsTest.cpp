// Which compression values and bit counts each header family reads: every pair is tried, and exactly
// the ones listed here get past the header checks. A new coding adds its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/graphics/DecoderTestSupport.h"
#include "tools/bmpwrite/BmpFields.h"
#include "tools/bmpwrite/BmpWriter.h"

namespace {

using bmpwrite::BmpFields;

struct Reads {
    std::uint32_t compression;
    std::vector<unsigned> bit_counts;  // empty: any (an embedded stream says its own depth)
};

struct Family {
    std::string name;
    std::vector<std::uint32_t> header_sizes;
    std::vector<Reads> reads;
};

const std::vector<unsigned> kUncompressed = {1, 2, 4, 8, 16, 24, 32};

std::vector<Family> families() {
    using namespace bmpwrite;
    std::vector<unsigned> windows_uncompressed = kUncompressed;
    windows_uncompressed.push_back(64);
    return {
        // The core header has no compression field: its pixels are always stored uncompressed.
        {"core", {12}, {{BI_RGB, kUncompressed}}},
        {"OS/2 2.x",
         {20, 64},
         {{BCA_UNCOMP, kUncompressed}, {BCA_RLE8, {8}}, {BCA_RLE4, {4}}, {BCA_HUFFMAN1D, {1}}, {BCA_RLE24, {24}}}},
        {"Windows",
         {40, 124},
         {{BI_RGB, windows_uncompressed},
          {BI_RLE8, {8}},
          {BI_RLE4, {4}},
          {BI_BITFIELDS, {16, 32}},
          {BI_JPEG, {}},
          {BI_PNG, {}},
          {BI_ALPHABITFIELDS, {16, 32}}}},
    };
}

bool listed(const Family& family, std::uint32_t compression, unsigned bits) {
    return std::any_of(family.reads.begin(), family.reads.end(), [&](const Reads& r) {
        return r.compression == compression &&
               (r.bit_counts.empty() ||
                std::find(r.bit_counts.begin(), r.bit_counts.end(), bits) != r.bit_counts.end());
    });
}

// One pixel with room for any bit count; masks that fit 16 or 32 bits; zeros as a code stream end rows.
BmpFields one_pixel(std::uint32_t header_size, std::uint32_t compression, unsigned bits) {
    BmpFields s;
    s.header_size = header_size;
    s.compression = compression;
    s.bit_count = static_cast<std::uint16_t>(bits);
    s.masks = bits == 16 ? std::array<std::uint32_t, 4>{0x7C00, 0x03E0, 0x001F, 0}
                         : std::array<std::uint32_t, 4>{0xFF0000, 0xFF00, 0xFF, 0};
    s.pixel_data.assign(16, 0);
    return s;
}

TEST(BmpCodings, EachHeaderFamilyReadsExactlyItsCompressionsAndBitCounts) {
    std::vector<unsigned> bit_counts;
    for (unsigned bits = 0; bits <= 65; ++bits) bit_counts.push_back(bits);
    bit_counts.push_back(65535);
    for (const Family& family : families()) {
        const std::uint32_t last_compression = family.name == "core" ? 0 : 8;
        for (const std::uint32_t header_size : family.header_sizes) {
            for (std::uint32_t compression = 0; compression <= last_compression; ++compression) {
                for (const unsigned bits : bit_counts) {
                    SCOPED_TRACE(family.name + " header of " + std::to_string(header_size) + " bytes, compression " +
                                 std::to_string(compression) + ", bit count " + std::to_string(bits));
                    const bmp::DecodeResult result =
                        decoder_test::decode(bmpwrite::write_bmp(one_pixel(header_size, compression, bits)));
                    const bool refused_by_header_checks = !result.ok() && (result.error.rfind("bit count ", 0) == 0 ||
                                                                           result.error.rfind("compression ", 0) == 0);
                    EXPECT_EQ(refused_by_header_checks, !listed(family, compression, bits)) << result.error;
                }
            }
        }
    }
}

}  // namespace
