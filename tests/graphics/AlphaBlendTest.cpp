#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/graphics/AlphaBlend.h"
#include "platform/graphics/KeyedOver.h"
#include "platform/system/SysUtils.h"

using graphics::Surface;

namespace {

using graphics::KeyedKernel;

constexpr BLENDFUNCTION kPerPixelAlpha{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};

// A surface over its own vector, rows padded by `pad` words that the blend must never touch.
struct Picture {
    Picture(int w, int h, int pad = 0, std::uint32_t fill = 0)
        : words(static_cast<std::size_t>((w + pad) * h), fill),
          surface{words.data(), w, h, static_cast<std::ptrdiff_t>(w + pad) * 4} {}
    std::uint32_t& at(int x, int y) { return words[static_cast<std::size_t>(y * (surface.stride_bytes / 4) + x)]; }
    std::vector<std::uint32_t> words;
    Surface surface;
};

// Per byte: S + D * (255 - alpha of S) / 255, rounded to nearest, at most 255.
std::uint32_t over(std::uint32_t s, std::uint32_t d) {
    const unsigned alpha = s >> 24;
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const unsigned sb = (s >> shift) & 0xFF, db = (d >> shift) & 0xFF;
        const auto scaled = static_cast<unsigned>(std::lround(db * (255.0 - alpha) / 255.0));
        out |= std::min(255u, sb + scaled) << shift;
    }
    return out;
}

// Destination pixel i of n has its centre at i + 0.5; scaled to m pixels that is (i + 0.5) * m / n,
// and the source pixel holding that point is the sample.
int sample(int i, int n, int m) { return static_cast<int>(std::floor((i + 0.5) * m / n)); }

struct Rect {
    int x, y, w, h;
};

// The whole expected destination after blending src's rectangle s over dst's rectangle d.
std::vector<std::uint32_t> reference(Picture dst, Picture src, Rect d, Rect s) {
    for (int y = 0; y < d.h; ++y) {
        for (int x = 0; x < d.w; ++x) {
            const std::uint32_t sp = src.at(s.x + sample(x, d.w, s.w), s.y + sample(y, d.h, s.h));
            dst.at(d.x + x, d.y + y) = over(sp, dst.at(d.x + x, d.y + y));
        }
    }
    return dst.words;
}

int blend(Picture& dst, Rect d, Picture& src, Rect s, BLENDFUNCTION f = kPerPixelAlpha) {
    return AlphaBlend(&dst.surface, d.x, d.y, d.w, d.h, &src.surface, s.x, s.y, s.w, s.h, f);
}

// "off" (pixman for every pixel) and the name of every keyed kernel.
std::vector<std::string> every_path() {
    std::vector<std::string> paths{"off"};
    for (const KeyedKernel& k : graphics::keyed_kernels()) paths.emplace_back(k.name);
    return paths;
}

// Every test below runs on each path that this machine has.
class AlphaBlendPath : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (!graphics::choose_keyed_kernel(GetParam())) GTEST_SKIP() << "not on this processor";
        ASSERT_EQ(graphics::keyed_kernel_name(), GetParam());
    }
    void TearDown() override { graphics::choose_keyed_kernel(""); }
};

INSTANTIATE_TEST_SUITE_P(EveryKernel, AlphaBlendPath, ::testing::ValuesIn(every_path()),
                         [](const ::testing::TestParamInfo<std::string>& param) { return param.param; });

TEST_P(AlphaBlendPath, PerByteRule) {
    struct Row {
        std::uint32_t s, d, out;
    };
    // clang-format off
    const std::vector<Row> table{
        {0xFF102030, 0x80405060, 0xFF102030},  // opaque source replaces
        {0x00000000, 0x80405060, 0x80405060},  // zero word leaves the destination
        {0x80402010, 0xFFFFFFFF, 0xFFBF9F8F},  // half: 0x80 + 255*127/255 = 0xFF; 0x40 + 127 = 0xBF ...
        {0x80402010, 0x00000000, 0x80402010},
        {0x01000000, 0x00640000, 0x01640000},  // 100 * 254 / 255 = 99.6 rounds up
        {0x80000000, 0x00000001, 0x80000000},  // 1 * 127 / 255 = 0.498 rounds down
        {0x00FF0000, 0x00010000, 0x00FF0000},  // colour above alpha saturates at 255
    };
    // clang-format on
    for (const auto& row : table) {
        EXPECT_EQ(over(row.s, row.d), row.out) << std::hex << row.s << " over " << row.d;
        Picture src(1, 1, 0, row.s), dst(1, 1, 0, row.d);
        ASSERT_NE(blend(dst, {0, 0, 1, 1}, src, {0, 0, 1, 1}), 0);
        EXPECT_EQ(dst.words[0], row.out) << std::hex << row.s << " over " << row.d;
    }
}

TEST_P(AlphaBlendPath, MatchesScalarReferenceOnRandomPictures) {
    std::mt19937 rng(20240611);
    const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const auto pixel = [&]() -> std::uint32_t {
        const std::uint32_t bits = static_cast<std::uint32_t>(rng());
        switch (pick(0, 3)) {
            case 0: return 0;
            case 1: return bits | 0xFF000000u;
            case 2: {  // well-formed partial alpha: colours at most alpha
                const auto a = static_cast<std::uint32_t>(pick(0, 255));
                std::uint32_t p = a << 24;
                for (int shift = 0; shift < 24; shift += 8)
                    p |= static_cast<std::uint32_t>(pick(0, static_cast<int>(a))) << shift;
                return p;
            }
            default: return bits;  // anything, colours above alpha included
        }
    };
    for (int round = 0; round < 400; ++round) {
        // Mostly small; now and then wide enough for the vector code's main loops; sometimes equal sizes.
        const int limit = round % 10 == 0 ? 300 : 24;
        const Rect s{pick(0, 3), pick(0, 3), pick(1, limit), pick(1, limit)};
        Rect d{pick(0, 3), pick(0, 3), pick(1, limit), pick(1, limit)};
        if (round % 5 == 0) d.w = s.w, d.h = s.h;
        Picture src(s.x + s.w + pick(0, 2), s.y + s.h + pick(0, 2), pick(0, 2));
        Picture dst(d.x + d.w + pick(0, 2), d.y + d.h + pick(0, 2), pick(0, 2));
        for (auto& w : src.words) w = pixel();
        for (auto& w : dst.words) w = pixel();
        const auto source_before = src.words;
        const auto expected = reference(dst, src, d, s);

        ASSERT_NE(blend(dst, d, src, s), 0) << "round " << round;
        ASSERT_EQ(dst.words, expected) << "round " << round << ": source " << s.w << "x" << s.h << " onto " << d.w
                                       << "x" << d.h;
        ASSERT_EQ(src.words, source_before) << "round " << round;
    }
}

// A destination of several MiB is blended in bands of rows on several threads. Keyed rows and rows
// with partial alpha alternate in runs that straddle the bands' edges, so both the keyed path and its
// hand-back to the general blend meet an edge.
TEST_P(AlphaBlendPath, RowsBlendedInBandsOnThreadsMatchTheReference) {
    std::mt19937 rng(2026);
    const struct {
        int dw, dh, sw, sh;
    } table[]{{1200, 1100, 700, 333}, {1200, 1100, 1200, 1100}, {1100, 1300, 2400, 2500}};
    for (const auto& t : table) {
        Picture src(t.sw, t.sh), dst(t.dw, t.dh, 3);
        for (int y = 0; y < t.sh; ++y) {
            const bool keyed = (y / 37) % 3 != 0;
            for (int x = 0; x < t.sw; ++x) {
                const auto bits = static_cast<std::uint32_t>(rng());
                src.at(x, y) = bits % 3 == 0 ? 0 : keyed ? bits | 0xFF000000u : (bits & 0x3F3F3F3Fu) | 0x40000000u;
            }
        }
        for (auto& w : dst.words) w = static_cast<std::uint32_t>(rng());
        const auto expected = reference(dst, src, {0, 0, t.dw, t.dh}, {0, 0, t.sw, t.sh});
        ASSERT_NE(blend(dst, {0, 0, t.dw, t.dh}, src, {0, 0, t.sw, t.sh}), 0);
        EXPECT_EQ(dst.words, expected) << t.sw << "x" << t.sh << " onto " << t.dw << "x" << t.dh;
    }
}

// pixman draws nothing past about 32767 pixels in either direction; the blend must still cover all.
TEST_P(AlphaBlendPath, CoversSurfacesBeyondSixteenBitExtents) {
    const struct {
        int dw, dh, sw, sh;
    } table[]{{40000, 1, 3, 1}, {1, 40000, 1, 3}, {40000, 1, 40000, 1}, {33000, 2, 7, 3}};
    std::mt19937 rng(7);
    for (const auto& t : table) {
        Picture src(t.sw, t.sh), dst(t.dw, t.dh, 0, 0x11223344);
        for (auto& w : src.words) w = static_cast<std::uint32_t>(rng()) | 0xFF000000u;
        const auto expected = reference(dst, src, {0, 0, t.dw, t.dh}, {0, 0, t.sw, t.sh});
        ASSERT_NE(blend(dst, {0, 0, t.dw, t.dh}, src, {0, 0, t.sw, t.sh}), 0);
        EXPECT_EQ(dst.words, expected) << t.sw << "x" << t.sh << " onto " << t.dw << "x" << t.dh;
    }
}

TEST_P(AlphaBlendPath, FailuresLeaveCodeAndDestination) {
    struct Row {
        std::string name;
        std::uint32_t code;
        std::function<int(Picture& dst, Picture& src)> call;
    };
    const BLENDFUNCTION other_op{1, 0, 255, AC_SRC_ALPHA}, flags{AC_SRC_OVER, 1, 255, AC_SRC_ALPHA},
        faded{AC_SRC_OVER, 0, 128, AC_SRC_ALPHA}, no_alpha{AC_SRC_OVER, 0, 255, 0};
    // clang-format off
    const std::vector<Row> table{
        {"null destination", ERROR_INVALID_HANDLE,
         [](Picture&, Picture& s) { return AlphaBlend(nullptr, 0, 0, 1, 1, &s.surface, 0, 0, 1, 1, kPerPixelAlpha); }},
        {"null source", ERROR_INVALID_HANDLE,
         [](Picture& d, Picture&) { return AlphaBlend(&d.surface, 0, 0, 1, 1, nullptr, 0, 0, 1, 1, kPerPixelAlpha); }},
        {"zero-width destination", ERROR_INVALID_PARAMETER, [](Picture& d, Picture& s) { return blend(d, {0, 0, 0, 3}, s, {0, 0, 2, 2}); }},
        {"zero-height destination", ERROR_INVALID_PARAMETER, [](Picture& d, Picture& s) { return blend(d, {0, 0, 4, 0}, s, {0, 0, 2, 2}); }},
        {"negative width", ERROR_INVALID_PARAMETER, [](Picture& d, Picture& s) { return blend(d, {2, 0, -1, 3}, s, {0, 0, 2, 2}); }},
        {"zero-width source", ERROR_INVALID_PARAMETER, [](Picture& d, Picture& s) { return blend(d, {0, 0, 4, 3}, s, {0, 0, 0, 2}); }},
        {"negative source height", ERROR_INVALID_PARAMETER, [](Picture& d, Picture& s) { return blend(d, {0, 0, 4, 3}, s, {0, 1, 2, -1}); }},
        {"destination left of surface", ERROR_INVALID_PARAMETER, [](Picture& d, Picture& s) { return blend(d, {-1, 0, 2, 2}, s, {0, 0, 2, 2}); }},
        {"destination past right edge", ERROR_INVALID_PARAMETER, [](Picture& d, Picture& s) { return blend(d, {1, 0, 4, 3}, s, {0, 0, 2, 2}); }},
        {"destination past bottom edge", ERROR_INVALID_PARAMETER, [](Picture& d, Picture& s) { return blend(d, {0, 2, 4, 2}, s, {0, 0, 2, 2}); }},
        {"source past right edge", ERROR_INVALID_PARAMETER, [](Picture& d, Picture& s) { return blend(d, {0, 0, 4, 3}, s, {1, 0, 2, 2}); }},
        {"source above surface", ERROR_INVALID_PARAMETER, [](Picture& d, Picture& s) { return blend(d, {0, 0, 4, 3}, s, {0, -1, 2, 2}); }},
        {"x + width overflows int", ERROR_INVALID_PARAMETER, [](Picture& d, Picture& s) { return blend(d, {INT_MAX, 0, 1, 1}, s, {0, 0, 2, 2}); }},
        {"width INT_MAX", ERROR_INVALID_PARAMETER, [](Picture& d, Picture& s) { return blend(d, {1, 0, INT_MAX, 1}, s, {0, 0, 2, 2}); }},
        {"empty picture", ERROR_INVALID_PARAMETER,
         [](Picture& d, Picture&) {
             Surface empty{};
             return AlphaBlend(&d.surface, 0, 0, 4, 3, &empty, 0, 0, empty.width, empty.height, kPerPixelAlpha);
         }},
        {"other blend op", ERROR_INVALID_PARAMETER, [&](Picture& d, Picture& s) { return blend(d, {0, 0, 4, 3}, s, {0, 0, 2, 2}, other_op); }},
        {"blend flags", ERROR_INVALID_PARAMETER, [&](Picture& d, Picture& s) { return blend(d, {0, 0, 4, 3}, s, {0, 0, 2, 2}, flags); }},
        {"constant alpha", ERROR_INVALID_PARAMETER, [&](Picture& d, Picture& s) { return blend(d, {0, 0, 4, 3}, s, {0, 0, 2, 2}, faded); }},
        {"no per-pixel alpha", ERROR_INVALID_PARAMETER, [&](Picture& d, Picture& s) { return blend(d, {0, 0, 4, 3}, s, {0, 0, 2, 2}, no_alpha); }},
        {"overlapping on one surface", ERROR_INVALID_PARAMETER, [](Picture& d, Picture&) { return blend(d, {0, 0, 2, 2}, d, {1, 1, 2, 2}); }},
        {"surface without pixels", ERROR_INVALID_HANDLE,
         [](Picture& d, Picture&) {
             Surface hollow{nullptr, 2, 2, 8};
             return AlphaBlend(&d.surface, 0, 0, 4, 3, &hollow, 0, 0, 2, 2, kPerPixelAlpha);
         }},
        {"stride shorter than a row", ERROR_INVALID_HANDLE,
         [](Picture& d, Picture& s) {
             Surface narrow = s.surface;
             narrow.stride_bytes = 4;
             return AlphaBlend(&d.surface, 0, 0, 4, 3, &narrow, 0, 0, 2, 2, kPerPixelAlpha);
         }},
    };
    // clang-format on
    for (const auto& row : table) {
        Picture dst(4, 3, 0, 0x11223344), src(2, 2, 0, 0xFF0000FF);
        const auto before = dst.words;
        SetLastError(0);
        EXPECT_EQ(row.call(dst, src), 0) << row.name;
        EXPECT_EQ(GetLastError(), row.code) << row.name;
        EXPECT_EQ(dst.words, before) << row.name;
    }
}

TEST_P(AlphaBlendPath, DisjointRectanglesOfOneSurface) {
    Picture pic(4, 1);
    pic.words = {0xFF0000AA, 0xFF0000BB, 0x00000000, 0x12345678};
    ASSERT_NE(blend(pic, {2, 0, 2, 1}, pic, {0, 0, 2, 1}), 0);
    EXPECT_EQ(pic.words, (std::vector<std::uint32_t>{0xFF0000AA, 0xFF0000BB, 0xFF0000AA, 0xFF0000BB}));
}

// The keyed path must leave the same bytes as pixman does alone, whatever the source holds: keyed
// pictures (the click's), keyed ones with a few pixels of any other kind (those rows go back to
// pixman), partial alpha everywhere, alpha 0 with a colour (not transparent: pixman adds it).
enum class Content { keyed, keyed_with_a_few_others, partial, alpha_zero_with_colour, anything };

class RandomPictures {
public:
    explicit RandomPictures(unsigned seed) : rng_(seed) {}
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    std::uint32_t any() { return static_cast<std::uint32_t>(rng_()); }

    // Runs of zero and opaque pixels along each row, as keyed pictures have them; `other` pixels
    // (one in `other_rarity`) replace some.
    void fill(Picture& p, Content content) {
        for (auto& w : p.words) {
            if (run_left_-- <= 0) {
                on_ = !on_;
                run_left_ = pick(0, 3) == 0 ? 0 : pick(1, 60);
            }
            w = on_ ? any() | 0xFF000000u : 0;
            switch (content) {
                case Content::keyed: break;
                case Content::keyed_with_a_few_others:
                    if (pick(0, 400) == 0) w = partial();
                    break;
                case Content::partial: w = partial(); break;
                case Content::alpha_zero_with_colour:
                    if (!on_ && pick(0, 50) == 0) w = any() & 0x00FFFFFFu;
                    break;
                case Content::anything: w = any(); break;
            }
        }
    }

private:
    std::uint32_t partial() {  // well-formed: colours at most alpha
        const auto a = static_cast<std::uint32_t>(pick(1, 254));
        std::uint32_t p = a << 24;
        for (int shift = 0; shift < 24; shift += 8)
            p |= static_cast<std::uint32_t>(pick(0, static_cast<int>(a))) << shift;
        return p;
    }
    std::mt19937 rng_;
    bool on_ = false;
    int run_left_ = 0;
};

// `w` words per row plus padding; now and then padded to whole cache lines, where the keyed path does
// several rows per pass.
int padding(RandomPictures& r, int w) {
    return r.pick(0, 2) == 0 ? (16 - w % 16) % 16 + 16 * r.pick(0, 1) : r.pick(0, 3);
}

TEST(AlphaBlendKeyed, SameBytesAsPixmanOnRandomPictures) {
    RandomPictures r(20240918);
    const Content contents[] = {Content::keyed, Content::keyed_with_a_few_others, Content::partial,
                                Content::alpha_zero_with_colour, Content::anything};
    for (int round = 0; round < 500; ++round) {
        const Content content = contents[round % 5];
        // Mostly small and odd; every eighth wide enough for whole lines, windows and rows done together.
        const int limit = round % 8 == 0 ? 700 : 40;
        const Rect s{r.pick(0, 3), r.pick(0, 3), r.pick(1, limit), r.pick(1, limit / 4 + 1)};
        Rect d{r.pick(0, 17), r.pick(0, 3), r.pick(1, limit), r.pick(1, limit / 4 + 1)};
        if (round % 7 == 0) d.w = s.w, d.h = s.h;
        if (round % 7 == 1) d.w = 2 * s.w, d.h = 2 * s.h;
        const int sw = s.x + s.w + r.pick(0, 2), dw = d.x + d.w + r.pick(0, 2);
        Picture src(sw, s.y + s.h + r.pick(0, 2), padding(r, sw));
        Picture dst(dw, d.y + d.h + r.pick(0, 2), padding(r, dw));
        r.fill(src, content);
        for (auto& w : dst.words) w = r.any();

        Picture by_pixman = dst;
        by_pixman.surface.bits = by_pixman.words.data();
        graphics::choose_keyed_kernel("off");
        ASSERT_NE(blend(by_pixman, d, src, s), 0);
        for (const KeyedKernel& k : graphics::keyed_kernels()) {
            if (!graphics::choose_keyed_kernel(k.name)) continue;
            Picture got = dst;
            got.surface.bits = got.words.data();
            ASSERT_NE(blend(got, d, src, s), 0);
            ASSERT_EQ(got.words, by_pixman.words) << k.name << ", round " << round << ": source " << s.w << "x" << s.h
                                                  << " onto " << d.w << "x" << d.h << " at " << d.x << "," << d.y;
        }
    }
    graphics::choose_keyed_kernel("");
}

// A source beside its destination on one surface: reading a window of source pixels may take in
// destination pixels, which must never reach the result.
TEST_P(AlphaBlendPath, KeyedSourceBesideItsDestinationOnOneSurface) {
    RandomPictures r(5);
    Picture pic(300, 3);
    r.fill(pic, Content::keyed);
    const Rect s{0, 0, 100, 3}, d{100, 0, 200, 3};
    const auto expected = reference(pic, pic, d, s);
    ASSERT_NE(blend(pic, d, pic, s), 0);
    EXPECT_EQ(pic.words, expected);
}

}  // namespace
