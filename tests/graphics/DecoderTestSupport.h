#pragma once
// What the decoder's tests share: decoding bytes in memory, the pixels of a result, and fields built
// in place.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/graphics/bmp/BmpDecoder.h"
#include "tools/bmpwrite/BmpFields.h"
#include "tools/bmpwrite/BmpWriter.h"
#include "tools/bmpwrite/LittleEndian.h"

namespace decoder_test {

using Bytes = std::vector<std::uint8_t>;

inline bmp::DecodeResult decode(const Bytes& bytes, std::uint64_t max_picture_bytes = bmp::kMaxPictureBytes) {
    bmp::MemorySource source(bytes);
    return bmp::decode(source, max_picture_bytes);
}

inline std::vector<std::uint32_t> pixels_of(const bmp::Image& image) {
    const auto count = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    return {image.pixels.get(), image.pixels.get() + count};
}

template <class Edit>
bmpwrite::BmpFields make_fields(Edit edit) {
    bmpwrite::BmpFields s;
    edit(s);
    return s;
}

inline Bytes le16s(std::initializer_list<std::uint16_t> values) {
    Bytes out;
    for (const auto v : values) bmpwrite::append_le16(out, v);
    return out;
}

inline Bytes le32s(std::initializer_list<std::uint32_t> values) {
    Bytes out;
    for (const auto v : values) bmpwrite::append_le32(out, v);
    return out;
}

// A file that must decode to exactly this picture.
struct Good {
    std::string name;
    bmpwrite::BmpFields fields;
    std::int32_t width;
    std::int32_t height;
    bmp::StoredFormat format;
    std::vector<std::uint32_t> pixels;  // top row first
    std::int64_t pixel_offset = -1;     // when not negative, written over the one the writer puts in the file header
};

inline void expect_decoded(const std::vector<Good>& cases) {
    for (const Good& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = bmpwrite::write_bmp(c.fields);
        if (c.pixel_offset >= 0) bmpwrite::put_le32(bytes, 10, static_cast<std::uint32_t>(c.pixel_offset));
        const bmp::DecodeResult result = decode(bytes);
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(result.image.width, c.width);
        EXPECT_EQ(result.image.height, c.height);
        EXPECT_EQ(result.image.format, c.format);
        // Compared in place first: a huge picture's copy alone would take a while.
        if (!std::equal(c.pixels.begin(), c.pixels.end(), result.image.pixels.get())) {
            EXPECT_EQ(pixels_of(result.image), c.pixels);
        }
    }
}

// A file that must be refused, with `reason` in the detail and no picture.
struct Bad {
    std::string name;
    Bytes bytes;
    std::string reason;
    std::uint64_t max_picture_bytes = bmp::kMaxPictureBytes;
};

inline void expect_refused(const std::vector<Bad>& cases) {
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        const bmp::DecodeResult result = decode(c.bytes, c.max_picture_bytes);
        ASSERT_FALSE(result.ok());
        EXPECT_NE(result.error.find(c.reason), std::string::npos) << result.error;
        EXPECT_EQ(result.image.pixels, nullptr);
    }
}

}  // namespace decoder_test
