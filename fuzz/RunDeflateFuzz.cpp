// Any bytes in, as the filtered rows of a PNG: our deflate encoder's stream, whole or in pieces joined as
// keyblend-compose joins them, inflates with zlib to exactly those bytes, and is written within the room
// deflate_runs_bound() gives it (each piece gets exactly that, so a byte past it is a sanitizer's fault).
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/graphics/png/RunDeflate.h"

namespace {

std::vector<std::uint8_t> inflated(const std::vector<std::uint8_t>& stream, std::size_t expected) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) std::abort();
    std::vector<std::uint8_t> out(expected + 1);  // one more: a stream that gives more is caught
    z.next_in = const_cast<std::uint8_t*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_FINISH);
    if (result != Z_STREAM_END || z.avail_in != 0) std::abort();  // refused, or bytes after its end
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the pieces' size: 1 to 24 KiB, or the whole in one.
    const std::size_t piece = data[0] == 255 ? size : std::size_t{1} + data[0] * std::size_t{97};
    const std::uint8_t* bytes = data + 1;
    const std::size_t count = size - 1;
    std::vector<std::uint8_t> stream;
    std::size_t from = 0;
    do {
        const std::size_t n = count - from < piece ? count - from : piece;
        std::vector<std::uint8_t> room(png::deflate_runs_bound(n));
        const std::size_t written =
            png::deflate_runs(bytes + from, n, from == 0 ? -1 : bytes[from - 1], from + n == count, room.data());
        if (written > room.size()) std::abort();
        stream.insert(stream.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(written));
        from += n;
    } while (from < count);
    const std::vector<std::uint8_t> back = inflated(stream, count);
    if (back.size() != count || (count > 0 && std::memcmp(back.data(), bytes, count) != 0)) std::abort();
    return 0;
}
