// Replays the inputs that once crashed, hung or over-allocated. A file named refused-* must be refused
// with a reason, decoded-* must decode; both without a sanitizer report.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/graphics/bmp/BmpDecoder.h"
#include "tools/bmpwrite/BmpWriter.h"

namespace fs = std::filesystem;

TEST(BmpRegressions, EachFileHasItsKnownOutcome) {
    const fs::path folder = fs::path(KEYBLEND_SOURCE_DIR) / "tests/graphics/regressions";
    int replayed = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
        bmp::MemorySource source(bytes);
        const bmp::DecodeResult result = bmp::decode(source);
        const std::string name = entry.path().filename().string();
        if (name.starts_with("refused-")) {
            EXPECT_FALSE(result.ok()) << name;
        } else {
            ASSERT_TRUE(name.starts_with("decoded-")) << "unexpected file " << name;
            EXPECT_TRUE(result.ok()) << name << ": " << result.error;
        }
        ++replayed;
    }
    EXPECT_GT(replayed, 0) << "no regression files in " << folder;
}

// A few bytes may declare a huge RLE picture: it stays within the size limit, costs only the
// pages it writes, and the skipped pixels are the zero word.
TEST(BmpRegressions, HugeRlePictureFromATinyStream) {
    bmpwrite::BmpFields fields;
    fields.width = 8388614;
    fields.height = 4;
    fields.bit_count = 8;
    fields.compression = bmpwrite::BI_RLE8;
    fields.palette = {0x000000, 0xFF8040};
    fields.pixel_data = {2, 1, 0, 1};  // two pixels of colour 1, then end of bitmap
    const auto bytes = bmpwrite::write_bmp(fields);
    bmp::MemorySource source(bytes);
    const bmp::DecodeResult result = bmp::decode(source);
    ASSERT_TRUE(result.ok()) << result.error;
    const auto& image = result.image;
    ASSERT_EQ(image.width, 8388614);
    ASSERT_EQ(image.height, 4);
    const std::size_t bottom_row = std::size_t{3} * 8388614;
    EXPECT_EQ(image.pixels[bottom_row], 0x00FF8040u);
    EXPECT_EQ(image.pixels[bottom_row + 1], 0x00FF8040u);
    EXPECT_EQ(image.pixels[bottom_row + 2], 0u);
    EXPECT_EQ(image.pixels[0], 0u);
}
