// Any bytes in: the decoder returns a picture or a reason, never reads or writes out of bounds, and
// never holds more memory than its cap allows the picture and the libraries beside it. It reads what
// keyblend-compose reads: BMP files, and PNG and JPEG files (a JPEG turned by its EXIF orientation),
// each also sampled as an overlay larger than its background is.
#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/graphics/bmp/BmpDecoder.h"

// Pictures are capped at 4 MiB here (scripts/fuzz sets the allocation limit to match): the checks
// against the cap are the same as against the program's 2 GiB, and small pictures keep the search fast.
constexpr std::uint64_t kPictureCap = std::uint64_t{4} << 20;
// Beside the picture and what libjpeg and libpng may take beside it, the decoder's own read buffers and
// tables.
constexpr std::uint64_t kDecoderBuffers = std::uint64_t{1} << 20;

namespace {

// The heap the current decode holds, and the most it has held, from the sanitizer's hooks. A large
// picture's rows are read on several threads, whose buffers count too.
std::atomic<bool> counting{false};
std::atomic<std::uint64_t> held{0}, most_held{0};

void on_malloc(const volatile void*, std::size_t size) {
    if (!counting) return;
    const std::uint64_t now = held += size;
    std::uint64_t most = most_held;
    while (now > most && !most_held.compare_exchange_weak(most, now)) {
    }
}

void on_free(const volatile void* p) {
    if (!counting || p == nullptr) return;
    const std::uint64_t size = __sanitizer_get_allocated_size(p);
    std::uint64_t now = held;
    while (!held.compare_exchange_weak(now, size > now ? 0 : now - size)) {
    }
}

const int kHooks = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);

// Decodes `picture` whole, or sampled over two thirds of each side as a stretch over a smaller background
// keeps it, within the memory the cap allows.
bmp::DecodeResult decode_counted(const bmp::StoredPicture& picture, bool sampled) {
    held = most_held = 0;
    counting = true;
    bmp::DecodeResult result =
        sampled ? picture.decode_sampled(picture.width() * 2 / 3, picture.height() * 2 / 3) : picture.decode();
    counting = false;
    if (most_held > kPictureCap + bmp::library_memory_limit(kPictureCap, kPictureCap) + kDecoderBuffers) {
        std::fprintf(stderr, "decode held %llu bytes at most, more than the cap, the libraries' share and buffers\n",
                     static_cast<unsigned long long>(most_held.load()));
        std::abort();
    }
    if (!result.ok()) return result;
    const bmp::Image& image = result.image;
    if ((image.width == 0) != (image.height == 0) || (image.width == 0) != (image.pixels == nullptr)) std::abort();
    // Reading every pixel lets ASan see a buffer smaller than its declared size.
    const std::size_t count = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += image.pixels[i];
    volatile std::uint32_t sink = sum;
    (void)sink;
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)kHooks;
    bmp::MemorySource source({data, size});
    held = most_held = 0;
    counting = true;
    const bmp::StoredPicture picture(source, kPictureCap, bmp::Inputs::bmp_png_jpeg);
    counting = false;
    if (!picture.ok()) return 0;
    // A picture that decodes whole decodes sampled too: the same stream, checked the same way.
    if (decode_counted(picture, false).ok() && !decode_counted(picture, true).ok()) std::abort();
    return 0;
}
