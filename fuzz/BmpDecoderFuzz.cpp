// Any bytes in: the decoder returns a picture or a reason, and never reads or writes out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/graphics/bmp/BmpDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bmp::MemorySource source({data, size});
    const bmp::DecodeResult result = bmp::decode(source);
    if (!result.ok()) return 0;

    const bmp::Image& image = result.image;
    if ((image.width == 0) != (image.height == 0) || (image.width == 0) != (image.pixels == nullptr)) std::abort();
    // Reading the pixels lets ASan see a buffer smaller than its declared size. A picture of a few
    // bytes may legally declare a huge all-zero size (RLE); its ends are enough to check the buffer,
    // and touching all of it would only slow the search down.
    const std::size_t count = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    constexpr std::size_t read_all_below = std::size_t{1} << 20;
    std::uint32_t sum = 0;
    if (count < read_all_below) {
        for (std::size_t i = 0; i < count; ++i) sum += image.pixels[i];
    } else {
        sum = image.pixels[0] + image.pixels[count - 1];
    }
    volatile std::uint32_t sink = sum;
    (void)sink;
    return 0;
}
