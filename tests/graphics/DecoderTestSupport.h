#pragma once
// What the decoder's tests share: decoding bytes in memory, the pixels of a result, and fields built
// in place.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/graphics/bmp/BmpDecoder.h"
#include "tools/bmpwrite/BmpFields.h"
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

}  // namespace decoder_test
