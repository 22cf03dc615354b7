// keyblend-compose's PNG encoder: every file decodes, with libpng, to exactly the pixels given, and is
// the same file byte for byte however many threads compress it and however the rows come in bands;
// our own deflate encoder's streams inflate, with zlib, to their bytes.
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/graphics/png/PaethFilter.h"
#include "platform/graphics/png/PngEncoder.h"
#include "platform/graphics/png/RunDeflate.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Kind { flat, noisy, photo };

// A picture's 32-bit words (B,G,R,A in memory). The fourth byte varies, to show that it is dropped.
std::vector<std::uint32_t> picture(Kind kind, int width, int height) {
    std::vector<std::uint32_t> words(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::uint32_t seed = 12345;
    const auto random = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t rgb = 0x3366cc;
            if (kind == Kind::noisy) rgb = random() & 0xffffff;
            if (kind == Kind::photo) {  // smooth shades with a little grain, and keyed-out black blocks
                const std::uint32_t grain = random() % 5;
                const auto r = static_cast<std::uint32_t>(x * 255 / std::max(width - 1, 1)) ^ grain;
                const auto g = static_cast<std::uint32_t>(y * 255 / std::max(height - 1, 1)) ^ grain;
                const auto b = static_cast<std::uint32_t>((x + y) / 3 % 256);
                rgb = (x / 8 + y / 8) % 5 == 0 ? 0 : r << 16 | g << 8 | b;
            }
            words[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                rgb | (random() & 0xffu) << 24;
        }
    }
    return words;
}

Bytes rgb_of(const std::vector<std::uint32_t>& words) {
    Bytes rgb;
    rgb.reserve(words.size() * 3);
    for (const std::uint32_t w : words) {
        rgb.insert(rgb.end(), {static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 8),
                               static_cast<std::uint8_t>(w)});
    }
    return rgb;
}

// The file for those words, handed over in bands of `band_rows` rows and compressed on `threads`.
Bytes encode(const std::vector<std::uint32_t>& words, int width, int height, int level, int threads, int band_rows) {
    Bytes file;
    png::RowEncoder encoder(
        static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), level,
        [&](const std::uint8_t* bytes, std::size_t size) { file.insert(file.end(), bytes, bytes + size); }, threads);
    encoder.begin();
    for (int top = 0; top < height; top += band_rows) {
        graphics::Surface band{const_cast<std::uint32_t*>(words.data()) + static_cast<std::ptrdiff_t>(top) * width,
                               width, std::min(band_rows, height - top), static_cast<std::ptrdiff_t>(width) * 4};
        encoder.rows(band);
    }
    encoder.end();
    return file;
}

// What libpng decodes the file to, as R,G,B; a warning (extra data, a bad checksum) fails it too.
Bytes decode(const Bytes& file, std::string& why) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Bytes rgb;
    if (png_image_begin_read_from_memory(&image, file.data(), file.size()) != 0) {
        image.format = PNG_FORMAT_RGB;
        rgb.resize(PNG_IMAGE_SIZE(image));
        if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) rgb.clear();
    }
    if (image.warning_or_error != 0) {
        why = image.message;
        rgb.clear();
    }
    png_image_free(&image);
    return rgb;
}

struct Case {
    const char* name;
    int width, height;
};

// Sizes around the places the stream is cut: a piece holds whole rows up to 256 KiB of filtered bytes
// (a row is 1 + 3 x width of them), and a longer row is cut into pieces of 256 KiB, the last maybe a
// single pixel.
constexpr Case kCases[] = {
    {"one pixel", 1, 1},
    {"a column", 1, 9},
    {"a row", 5, 1},
    {"small", 13, 11},
    {"rows of several pieces, pieces across bands", 600, 300},
    {"tall: thousands of rows a piece", 5, 30000},
    {"one piece a row exactly", 87381, 2},
    {"two pieces a row, the second one pixel", 87382, 2},
    {"one row of three pieces", 180000, 1},
};
constexpr int kLevels[] = {0, 1, 5, 6, 9};
constexpr Kind kKinds[] = {Kind::flat, Kind::noisy, Kind::photo};
constexpr const char* kKindNames[] = {"flat", "noisy", "photo-like"};

TEST(PngEncoder, DecodesToItsPixelsTheSameFileForAnyThreadsAndBands) {
    for (const Case& c : kCases) {
        for (const Kind kind : kKinds) {
            const auto words = picture(kind, c.width, c.height);
            const Bytes expected = rgb_of(words);
            for (const int level : kLevels) {
                const std::string what = std::string(c.name) + ", " + kKindNames[static_cast<int>(kind)] + ", level " +
                                         std::to_string(level);
                const Bytes file = encode(words, c.width, c.height, level, 1, c.height);
                std::string why;
                EXPECT_TRUE(decode(file, why) == expected) << what << ": " << why;
                // Bands of a few rows, each starting its threads, and more than there are processors.
                const struct {
                    int threads, band_rows;
                } others[] = {{2, std::max(c.height / 40, 1)}, {3, std::max(c.height / 7, 1)}, {8, 1000}};
                for (const auto& other : others) {
                    EXPECT_TRUE(encode(words, c.width, c.height, level, other.threads, other.band_rows) == file)
                        << what << ": " << other.threads << " threads, bands of " << other.band_rows << " rows";
                }
            }
        }
    }
}

// Levels 1 and up pack a picture of one colour to a small share of its size; 0 stores it. From 6 on a
// level keeps, piece by piece, the smaller of level 1's packing and zlib's: never a larger file.
TEST(PngEncoder, PacksByItsLevel) {
    const auto flat = picture(Kind::flat, 640, 480);
    const std::size_t stored = encode(flat, 640, 480, 0, 2, 480).size();
    EXPECT_GT(stored, std::size_t{640} * 480 * 3);
    for (const int level : {1, 5, 6, 9}) EXPECT_LT(encode(flat, 640, 480, level, 2, 480).size(), stored / 100) << level;
    for (const Kind kind : kKinds) {
        const auto words = picture(kind, 700, 500);
        const std::size_t fastest = encode(words, 700, 500, 1, 2, 500).size();
        for (const int level : {6, 9}) {
            EXPECT_LE(encode(words, 700, 500, level, 2, 500).size(), fastest)
                << kKindNames[static_cast<int>(kind)] << ", level " << level;
        }
    }
}

// A write that fails ends the file there: its failure comes out of the encoder, and nothing more is
// written.
TEST(PngEncoder, StopsAtTheFirstFailedWrite) {
    const auto words = picture(Kind::noisy, 300, 200);
    for (const std::size_t fails_at : {std::size_t{0}, std::size_t{3}, std::size_t{10}}) {
        std::size_t writes = 0, after = 0;
        bool failed = false;
        const auto write = [&](const std::uint8_t*, std::size_t) {
            if (failed) ++after;
            if (writes++ == fails_at) {
                failed = true;
                throw std::runtime_error("disk full");
            }
        };
        png::RowEncoder encoder(300, 200, 1, write, 2);
        const auto all = [&] {
            encoder.begin();
            for (int top = 0; top < 200; top += 50) {
                encoder.rows({const_cast<std::uint32_t*>(words.data()) + top * 300, 300, 50, 1200});
            }
            encoder.end();
        };
        EXPECT_THROW(all(), std::runtime_error) << fails_at;
        EXPECT_EQ(after, 0u) << fails_at;
    }
}

}  // namespace

namespace {

// Raw deflate data inflated by zlib; empty with `why` set when zlib refuses it or it does not end there.
Bytes inflate_raw(const Bytes& data, std::string& why) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return {};
    Bytes out(1 << 16);
    std::size_t produced = 0;
    z.next_in = const_cast<std::uint8_t*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    int result = Z_OK;
    while (result == Z_OK) {
        if (produced == out.size()) out.resize(2 * out.size());
        z.next_out = out.data() + produced;
        z.avail_out = static_cast<uInt>(out.size() - produced);
        result = inflate(&z, Z_NO_FLUSH);
        produced = out.size() - z.avail_out;
        if (result == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    const bool ended = result == Z_STREAM_END && z.avail_in == 0;
    if (!ended) why = z.msg != nullptr ? z.msg : "the stream does not end where its bytes do";
    inflateEnd(&z);
    out.resize(ended ? produced : 0);
    return out;
}

// The bytes in pieces of `piece` each, each after the one before, joined into one stream.
Bytes runs_in_pieces(const Bytes& bytes, std::size_t piece) {
    Bytes stream;
    std::size_t from = 0;
    do {
        const std::size_t size = std::min(piece, bytes.size() - from);
        const int before = from == 0 ? -1 : bytes[from - 1];
        const std::size_t at = stream.size();
        stream.resize(at + png::deflate_runs_bound(size));
        stream.resize(
            at + png::deflate_runs(bytes.data() + from, size, before, from + size == bytes.size(), stream.data() + at));
        from += size;
    } while (from < bytes.size());
    return stream;
}

// Every Paeth kernel this processor runs gives the predictor's residuals, worked out here from its
// definition, at every length around their 16- and 32-byte steps, and writes nothing outside them.
TEST(PaethFilter, EveryKernelGivesThePredictorsResiduals) {
    std::uint32_t seed = 5;
    const auto random = [&] { return seed = seed * 1103515245u + 12345u, static_cast<std::uint8_t>(seed >> 16); };
    for (const png::PaethKernel& kernel : png::paeth_kernels()) {
        if (!simd::processor_runs(kernel.needs)) continue;
        for (std::size_t count = 3; count <= 100; ++count) {
            // Extremes often, where the distances are largest and ties most common.
            const auto byte = [&] {
                const std::uint8_t r = random();
                return r < 64 ? std::uint8_t{0} : r < 128 ? std::uint8_t{255} : random();
            };
            Bytes x(count), up(count);
            for (std::size_t i = 0; i < count; ++i) x[i] = byte(), up[i] = byte();
            constexpr std::uint8_t kGuard = 0xA5;
            Bytes out(count + 32, kGuard);
            kernel.run(x.data(), up.data(), out.data(), 3, count);
            for (std::size_t i = 0; i < 3; ++i) ASSERT_EQ(out[i], kGuard) << kernel.name << ": wrote before `from`";
            for (std::size_t i = 3; i < count; ++i) {
                const int a = x[i - 3], b = up[i], c = up[i - 3], p = a + b - c;
                const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                ASSERT_EQ(out[i], static_cast<std::uint8_t>(x[i] - predicted))
                    << kernel.name << ", " << count << " bytes, byte " << i;
            }
            for (std::size_t i = count; i < out.size(); ++i)
                ASSERT_EQ(out[i], kGuard) << kernel.name << ": wrote past the end";
        }
    }
}

// Our own encoder's stream, alone and in pieces, inflates to its bytes: runs of every length around
// the longest one (258), runs that go on from the piece before, literals of every value, blocks of
// 64 KiB and more.
TEST(RunDeflate, InflatesToItsBytesWholeAndInPieces) {
    std::uint32_t seed = 99;
    const auto random = [&] { return seed = seed * 1103515245u + 12345u, static_cast<std::uint8_t>(seed >> 16); };
    const auto repeated = [](std::size_t n, std::uint8_t value) { return Bytes(n, value); };
    Bytes runs;
    for (std::size_t length = 1; length <= 520; ++length) {
        runs.insert(runs.end(), length, static_cast<std::uint8_t>(length));
    }
    Bytes noisy(300000);
    for (std::uint8_t& b : noisy) b = random();
    Bytes mixed;  // filtered rows as a photograph leaves them: small values, runs of zeros
    for (int i = 0; i < 200000; ++i) {
        const std::uint8_t r = random();
        mixed.insert(mixed.end(), r % 7 == 0 ? r % 40 : 1, r % 3 == 0 ? static_cast<std::uint8_t>(r % 5) : 0);
    }
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"one byte", {7}},
        {"two equal", {0, 0}},
        {"three equal", {5, 5, 5}},
        {"one value", repeated(100000, 0)},
        {"every value",
         [] {
             Bytes all(256);
             for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
             return all;
         }()},
        {"runs of 1 to 520", runs},
        {"short runs everywhere",  // more runs than a block holds
         [] {
             Bytes b;
             for (int i = 0; i < 100000; ++i) b.insert(b.end(), 4, static_cast<std::uint8_t>(i % 7));
             return b;
         }()},
        {"skewed, the rarest side by side",  // counts halving from value to value: the longest codes
         [] {
             std::uint32_t state = 7;
             const auto next = [&] { return state = state * 1103515245u + 12345u, state >> 8; };
             Bytes b;
             for (int round = 0; round < 8; ++round) {
                 Bytes common;
                 for (std::uint8_t v = 0; v < 16; ++v) common.insert(common.end(), std::size_t{16384} >> v, v);
                 for (std::size_t i = common.size(); i > 1; --i) std::swap(common[i - 1], common[next() % i]);
                 b.insert(b.end(), common.begin(), common.end());
                 for (int v = 16; v < 48 + round; ++v) b.push_back(static_cast<std::uint8_t>(v));
             }
             return b;
         }()},
        {"noise", noisy},
        {"photo-like", mixed},
    };
    for (const auto& c : cases) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1000}, std::size_t{1} << 20}) {
            if (piece == 1 && c.bytes.size() > 1000) continue;
            std::string why;
            EXPECT_TRUE(inflate_raw(runs_in_pieces(c.bytes, piece), why) == c.bytes)
                << c.name << ", pieces of " << piece << ": " << why;
        }
    }
}

// The codes' lengths stay within their limit, and make a complete code (every inflater's demand)
// however skewed the counts: counts like Fibonacci's would make codes as long as there are symbols.
TEST(RunDeflate, CodeLengthsKeepTheirLimitAndAreComplete) {
    std::vector<std::uint32_t> fibonacci(40), one(286), none(19), flat(286, 5);
    for (std::size_t i = 0; i < fibonacci.size(); ++i) fibonacci[i] = i < 2 ? 1 : fibonacci[i - 1] + fibonacci[i - 2];
    one[65] = 1000;
    const struct {
        const char* name;
        std::vector<std::uint32_t> counts;
        int limit;
    } cases[] = {{"fibonacci", fibonacci, 15},
                 {"fibonacci, 7 bits", fibonacci, 7},
                 {"one symbol", one, 15},
                 {"none", none, 7},
                 {"flat", flat, 15}};
    for (const auto& c : cases) {
        std::vector<std::uint8_t> lengths(c.counts.size());
        png::code_lengths(c.counts.data(), c.counts.size(), c.limit, lengths.data());
        double kraft = 0;
        int coded = 0;
        for (std::size_t s = 0; s < lengths.size(); ++s) {
            EXPECT_LE(lengths[s], c.limit) << c.name;
            if (c.counts[s] > 0) {
                EXPECT_GT(lengths[s], 0) << c.name << ": symbol " << s << " is used";
            }
            if (lengths[s] > 0) {
                kraft += 1.0 / static_cast<double>(1u << lengths[s]);
                ++coded;
            }
        }
        EXPECT_GE(coded, 2) << c.name;
        EXPECT_EQ(kraft, 1.0) << c.name;
    }
}

}  // namespace
