// Any bytes in: the decoder returns a picture or a reason, and never reads or writes out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/graphics/bmp/BmpDecoder.h"

// Pictures are capped at 4 MiB here (scripts/fuzz sets the allocation limit to match): the checks
// against the cap are the same as against the program's 2 GiB, and small pictures keep the search fast.
constexpr std::uint64_t kPictureCap = std::uint64_t{4} << 20;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bmp::MemorySource source({data, size});
    const bmp::DecodeResult result = bmp::decode(source, kPictureCap);
    if (!result.ok()) return 0;

    const bmp::Image& image = result.image;
    if ((image.width == 0) != (image.height == 0) || (image.width == 0) != (image.pixels == nullptr)) std::abort();
    // Reading every pixel lets ASan see a buffer smaller than its declared size.
    const std::size_t count = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += image.pixels[i];
    volatile std::uint32_t sink = sum;
    (void)sink;
    return 0;
}
