// Every kernel of the keyed blend against the plain one, row by row. AlphaBlendTest checks the
// whole blend against pixman; here the kernels meet the shapes that are hard to reach through it: every
// start within a cache line, column maps of any kind, windows that end at the source row's last pixel.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/graphics/KeyedOver.h"
#include "platform/graphics/NearestSampling.h"

namespace {

using graphics::KeyedKernel;
using graphics::KeyedRows;

// What a source row holds.
enum class Content { keyed, keyed_with_one_other, alpha_zero_with_colour, all_zero, all_opaque };

struct Case {
    std::vector<std::uint32_t> source;  // exactly the row, so that a read past it is caught by ASan
    std::vector<std::int32_t> columns;
    std::int64_t rows;
    std::int64_t stride_words;  // a multiple of 16 when rows > 1
    std::int64_t offset;        // of the first pixel from a 64-byte boundary, in words
    std::string describe;
};

class Generator {
public:
    explicit Generator(unsigned seed) : rng_(seed) {}
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    Case make(Content content) {
        Case c;
        const int count = pick(0, 9) == 0 ? pick(200, 700) : pick(1, 90);
        const int width = pick(0, 3) == 0 ? pick(1, 12) : pick(1, 2 * count + 8);
        // Columns the way the blend samples them (enlarged, same size or shrunk), or any non-decreasing map.
        const int offset_in_row = pick(0, std::min(3, width - 1));
        const int sampled = std::max(1, width - offset_in_row - pick(0, 2));
        if (pick(0, 3) != 0) {
            for (int i = 0; i < count; ++i) {
                c.columns.push_back(offset_in_row +
                                    static_cast<std::int32_t>(graphics::nearest_source(i, count, sampled)));
            }
        } else {
            int at = pick(0, width - 1);
            for (int i = 0; i < count; ++i) {
                c.columns.push_back(at);
                at = std::min(width - 1, at + pick(0, 3));
            }
        }
        c.source.resize(static_cast<std::size_t>(width));
        fill(c.source, content);
        if (content == Content::keyed_with_one_other) {
            const auto i = static_cast<std::size_t>(pick(0, count - 1));
            c.source[static_cast<std::size_t>(c.columns[i])] = other_pixel();
        }
        c.rows = pick(0, 2) == 0 ? pick(2, 4) : 1;
        c.offset = pick(0, 15);
        c.stride_words = (c.offset + count + 15) / 16 * 16 + 16 * pick(0, 1);
        c.describe = std::to_string(count) + " samples of a " + std::to_string(width) + "-pixel row, " +
                     std::to_string(c.rows) + " row(s), first pixel " + std::to_string(c.offset) + " words into a line";
        return c;
    }

    std::uint32_t any() { return static_cast<std::uint32_t>(rng_()); }

private:
    std::uint32_t opaque() { return any() | 0xFF000000u; }
    // Neither the zero word nor opaque: partial alpha, or alpha 0 with a colour.
    std::uint32_t other_pixel() {
        return pick(0, 1) == 0 ? (any() & 0x00FFFFFFu) | static_cast<std::uint32_t>(pick(1, 254)) << 24
                               : (any() & 0x00FFFFFFu) | 1u;
    }
    void fill(std::vector<std::uint32_t>& row, Content content) {
        // Runs of each kind, as keyed pictures have them, with now and then a single pixel.
        bool on = pick(0, 1) == 0;
        for (std::size_t i = 0; i < row.size();) {
            const auto run = static_cast<std::size_t>(pick(0, 2) == 0 ? 1 : pick(1, 40));
            for (std::size_t k = 0; k < run && i < row.size(); ++k, ++i) {
                switch (content) {
                    case Content::all_zero: row[i] = 0; break;
                    case Content::all_opaque: row[i] = opaque(); break;
                    case Content::alpha_zero_with_colour: row[i] = on ? opaque() : (any() & 0x00FFFFFFu) | 1u; break;
                    default: row[i] = on ? opaque() : 0;
                }
            }
            on = !on;
        }
    }

    std::mt19937 rng_;
};

// The destination: rows `stride_words` apart from a 64-byte boundary on, in a buffer whose words outside
// them must not change.
class Destination {
public:
    // Room for the rows wherever the buffer starts within a line (up to 15 words before a boundary).
    Destination(const Case& c, Generator& g)
        : words(static_cast<std::size_t>(c.rows * c.stride_words)), buffer_(words.size() + 15) {
        for (auto& w : words) w = g.any();
    }
    // Lays `words` out in the buffer and runs `kernel` there; `words` then holds what it left.
    bool run(const Case& c, std::int64_t window_end, bool (*kernel)(const KeyedRows&)) {
        std::copy(words.begin(), words.end(), start());
        const bool done = kernel({start() + c.offset, c.stride_words * 4, c.rows, c.source.data(), c.columns.data(),
                                  static_cast<std::int64_t>(c.columns.size()), window_end});
        std::copy_n(start(), words.size(), words.begin());
        return done;
    }
    std::vector<std::uint32_t> words;

private:
    std::uint32_t* start() {
        const auto base = reinterpret_cast<std::uintptr_t>(buffer_.data());
        return buffer_.data() + (64 - base % 64) % 64 / 4;
    }
    std::vector<std::uint32_t> buffer_;
};

TEST(KeyedOver, EveryKernelMatchesThePlainOne) {
    const KeyedKernel& plain = graphics::keyed_kernels().front();
    std::vector<KeyedKernel> kernels;
    for (const KeyedKernel& k : graphics::keyed_kernels().subspan(1)) {
        if (simd::processor_runs(k.needs)) kernels.push_back(k);
    }
    if (kernels.empty()) GTEST_SKIP() << "no kernel but the plain one on this processor";
    Generator g(20240917);
    const Content contents[] = {Content::keyed, Content::keyed_with_one_other, Content::alpha_zero_with_colour,
                                Content::all_zero, Content::all_opaque};
    for (int round = 0; round < 3000; ++round) {
        const Content content = contents[round % 5];
        const Case c = g.make(content);
        const Destination original(c, g);
        const auto columns = static_cast<std::int64_t>(c.columns.size());
        const std::int64_t window_end =
            graphics::keyed::window_end(c.columns.data(), columns, static_cast<std::int64_t>(c.source.size()));
        // A row is finished exactly when each of its samples is the zero word or opaque.
        const bool must_finish = std::all_of(c.columns.begin(), c.columns.end(), [&](std::int32_t column) {
            const std::uint32_t s = c.source[static_cast<std::size_t>(column)];
            return s == 0 || s >= 0xFF000000u;
        });

        Destination expected = original;
        ASSERT_EQ(expected.run(c, window_end, plain.run), must_finish) << c.describe;
        // Where the rows are given back, the words as the blend would leave them; pixman does the rest.
        std::vector<std::uint32_t> finished = original.words;
        for (std::int64_t r = 0; r < c.rows; ++r) {
            for (std::int64_t i = 0; i < columns; ++i) {
                const std::uint32_t s = c.source[static_cast<std::size_t>(c.columns[static_cast<std::size_t>(i)])];
                if (s >= 0xFF000000u) finished[static_cast<std::size_t>(r * c.stride_words + c.offset + i)] = s;
            }
        }

        for (const KeyedKernel& k : kernels) {
            // With the windows the blend would give, and with none (every sample gathered).
            for (const std::int64_t window : {window_end, std::int64_t{0}}) {
                Destination got = original;
                const bool done = got.run(c, window, k.run);
                ASSERT_EQ(done, must_finish) << k.name << ": " << c.describe;
                if (done) {
                    ASSERT_EQ(got.words, expected.words) << k.name << ": " << c.describe;
                    continue;
                }
                for (std::size_t i = 0; i < got.words.size(); ++i) {
                    ASSERT_TRUE(got.words[i] == original.words[i] || got.words[i] == finished[i])
                        << k.name << ": word " << i << " of " << c.describe;
                }
            }
        }
    }
}

// The blend's kernel by name (the bench's --keyed), and by default the fastest the SIMD ceiling allows.
TEST(KeyedOver, KernelChosenByNameOrByTheCeiling) {
    struct Choice {
        const char* name;
        bool taken;
    };
    const Choice choices[] = {{"off", true}, {"scalar", true}, {"Scalar", false}, {"avx512", false}, {"gpu", false}};
    for (const Choice& c : choices) {
        ASSERT_TRUE(graphics::choose_keyed_kernel("off"));
        EXPECT_EQ(graphics::choose_keyed_kernel(c.name), c.taken) << c.name;
        EXPECT_STREQ(graphics::keyed_kernel_name(), c.taken ? c.name : "off") << c.name;
    }

    const simd::Level ceiling_before = simd::ceiling();
    ASSERT_TRUE(graphics::choose_keyed_kernel(""));
    for (const KeyedKernel& k : graphics::keyed_kernels()) {
        EXPECT_EQ(graphics::choose_keyed_kernel(k.name), simd::processor_runs(k.needs)) << k.name;
        if (!simd::processor_runs(k.needs)) continue;
        ASSERT_TRUE(graphics::choose_keyed_kernel(""));
        simd::set_ceiling(k.needs);
        EXPECT_STREQ(graphics::keyed_kernel_name(), k.name);
    }
    simd::set_ceiling(ceiling_before);
    graphics::choose_keyed_kernel("");
}

}  // namespace
