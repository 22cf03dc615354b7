// The same cases as KeyingTest, through real BMP files and the click's own compose(); and a background of
// several bands, composed whole and band by band (compose_bands, as keyblend-compose writes it).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "compositing/Compose.h"
#include "platform/graphics/BitmapFile.h"
#include "platform/graphics/Graphics.h"
#include "platform/system/Parallel.h"
#include "platform/system/SysUtils.h"
#include "tests/compositing/CompositeCases.h"
#include "tests/support/BitmapPixels.h"
#include "tests/support/ReferenceComposition.h"
#include "tools/bmpwrite/BmpWriter.h"

namespace {

class CompositeThroughFiles : public ::testing::TestWithParam<composite_cases::Case> {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("keyblend-composite-" + std::to_string(::getpid()) + "-" + GetParam().name);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_P(CompositeThroughFiles, GivesExpectedPixels) {
    const auto& c = GetParam();
    const std::string background_path = (dir_ / "background.bmp").string();
    const std::string overlay_path = (dir_ / "overlay.bmp").string();
    bmpwrite::write_file(background_path, bmpwrite::bmp24(c.background_width, c.background_height, c.background));
    bmpwrite::write_file(overlay_path, c.overlay_bits == 24
                                           ? bmpwrite::bmp24(c.overlay_width, c.overlay_height, c.overlay)
                                           : bmpwrite::bmp32(c.overlay_width, c.overlay_height, c.overlay));

    TBitmap background;
    const BlendResult blended = compose(background_path, overlay_path, background);
    ASSERT_TRUE(blended) << blended.error;
    EXPECT_EQ(support::pixels_of(background), c.expected);
}

// A background of several bands (2 MiB of pixels: 349 rows of 1501) in a file, an overlay with pure-black
// pixels over it, and the composition the rules give.
struct CompositeInBandsSize {
    static constexpr int kWidth = 1501, kHeight = 800, kOverlayWidth = 97, kOverlayHeight = 61;
};

class CompositeInBands : public ::testing::Test, protected CompositeInBandsSize {
protected:
    void SetUp() override {
        std::vector<std::uint32_t> background, overlay;
        for (int i = 0; i < kWidth * kHeight; ++i) {
            background.push_back(static_cast<std::uint32_t>(i) * 2654435761u >> 8);
        }
        for (int i = 0; i < kOverlayWidth * kOverlayHeight; ++i) {
            overlay.push_back(i % 5 == 0 ? 0u : (static_cast<std::uint32_t>(i) * 40503u & 0xFFFFFFu) | 1u);
        }
        dir_ =
            std::filesystem::temp_directory_path() / ("keyblend-bands-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        background_path_ = (dir_ / "background.bmp").string();
        overlay_path_ = (dir_ / "overlay.bmp").string();
        bmpwrite::write_file(background_path_, bmpwrite::bmp24(kWidth, kHeight, background));
        bmpwrite::write_file(overlay_path_, bmpwrite::bmp24(kOverlayWidth, kOverlayHeight, overlay));
        expected_ = support::reference_composition(kWidth, kHeight, background, kOverlayWidth, kOverlayHeight, overlay);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const std::size_t over = support::covering_pixel(x, y, kWidth, kHeight, kOverlayWidth, kOverlayHeight);
                if (overlay[over] != 0) expected_[static_cast<std::size_t>(y * kWidth + x)] |= 0xFF000000u;  // opaque
            }
        }
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
    std::string background_path_, overlay_path_;
    std::vector<std::uint32_t> expected_;
};

// Read and laid over band by band on one thread and on two: the composition the rules give, and the
// same as the one composed from the region path (which reads the part and blends it after).
TEST_F(CompositeInBands, ALargeBackgroundIsTheReferenceComposition) {
    for (const int threads : {1, 2}) {
        const sys::ThreadShare share(threads);
        TBitmap whole;
        const BlendResult blended = compose(background_path_, overlay_path_, whole);
        ASSERT_TRUE(blended) << blended.error;
        EXPECT_TRUE(support::pixels_of(whole) == expected_) << threads << " thread(s)";
        // All but the last row: the part is read first and blended after.
        TBitmap part;
        ASSERT_TRUE(compose_region(background_path_, overlay_path_, part, {0, 0, kWidth, kHeight - 1}));
        const std::vector<std::uint32_t> all = support::pixels_of(whole);
        EXPECT_TRUE(support::pixels_of(part) == std::vector<std::uint32_t>(all.begin(), all.end() - kWidth))
            << threads << " thread(s)";
    }
}

// Keeps every band handed over; with `stop_after`, fails the write after that many bands.
class KeptBands final : public BandSink {
public:
    explicit KeptBands(int stop_after = -1) : stop_after_(stop_after) {}
    void begin(int width, int height) override {
        ++begun;
        EXPECT_EQ(width, CompositeInBandsSize::kWidth);
        EXPECT_EQ(height, CompositeInBandsSize::kHeight);
    }
    void rows(const graphics::Surface& band) override {
        EXPECT_EQ(begun, 1) << "a band before begin()";
        EXPECT_EQ(band.width, CompositeInBandsSize::kWidth);
        EXPECT_EQ(band.stride_bytes, std::ptrdiff_t{CompositeInBandsSize::kWidth} * 4);
        bands.emplace_back(band.bits, band.bits + std::ptrdiff_t{band.width} * band.height);
        if (static_cast<int>(bands.size()) == stop_after_) throw std::runtime_error("the disk is full");
    }
    int begun = 0;
    std::vector<std::vector<std::uint32_t>> bands;

private:
    int stop_after_;
};

// compose_bands() hands every band over once, in the order asked for, each the composition's rows: on
// one thread, and on two, where the next band is composed on a thread of its own while the sink holds
// the one before. Call after call, each in the band memory the call before gave back. A sink whose
// write fails at the first band is handed no other, whatever the thread beside it was doing, and its
// failure comes back to the caller.
TEST_F(CompositeInBands, BandsHandedOverInEitherOrderAreTheComposition) {
    TBitmap overlay;
    graphics::BitmapFile overlay_file(overlay_path_);
    const graphics::Surface prepared = load_prepared_overlay(overlay_file, overlay);
    graphics::BitmapFile background(background_path_);
    ASSERT_TRUE(background.RowsApart());
    for (const int threads : {1, 2}) {
        const sys::ThreadShare share(threads);
        for (const BandOrder order : {BandOrder::top_first, BandOrder::bottom_first}) {
            const bool top_first = order == BandOrder::top_first;
            KeptBands kept;
            const BlendResult blended = compose_bands(background, prepared, order, kept);
            ASSERT_TRUE(blended) << threads << " thread(s): " << blended.error;
            ASSERT_GT(kept.bands.size(), 1u) << "a single band";
            if (!top_first) std::reverse(kept.bands.begin(), kept.bands.end());
            std::vector<std::uint32_t> all;
            for (const std::vector<std::uint32_t>& band : kept.bands) all.insert(all.end(), band.begin(), band.end());
            EXPECT_TRUE(all == expected_) << threads << " thread(s), " << (top_first ? "top" : "bottom") << " first";
        }
        KeptBands failing(1);
        EXPECT_THROW(compose_bands(background, prepared, BandOrder::top_first, failing), std::runtime_error);
        EXPECT_EQ(failing.bands.size(), 1u) << threads << " thread(s)";
    }
}

// A background that changes while its bands are read and handed over gives no composition: once its
// last band is read, compose_bands() finds the change and raises, before the caller can complete its
// output with bands of two different files.
TEST_F(CompositeInBands, ABackgroundChangedWhileItsBandsAreReadIsNoComposition) {
    TBitmap overlay;
    graphics::BitmapFile overlay_file(overlay_path_);
    const graphics::Surface prepared = load_prepared_overlay(overlay_file, overlay);
    const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, background_path_.c_str(), long_ago, 0), 0);
    graphics::BitmapFile background(background_path_);
    // The first band handed over is the moment another program rewrites the file in place.
    class RewritingSink final : public BandSink {
    public:
        explicit RewritingSink(std::string path) : path_(std::move(path)) {}
        void begin(int, int) override {}
        void rows(const graphics::Surface&) override {
            if (++bands == 1) std::filesystem::resize_file(path_, std::filesystem::file_size(path_) + 1);
        }
        int bands = 0;

    private:
        std::string path_;
    } sink(background_path_);
    try {
        (void)compose_bands(background, prepared, BandOrder::top_first, sink);
        ADD_FAILURE() << "a changed background composed";
    } catch (const EReadError& error) {
        EXPECT_EQ(error.FileName(), background_path_);
        EXPECT_EQ(error.Reason(), "The file changed while it was read");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CompositeThroughFiles, ::testing::ValuesIn(composite_cases::all()),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
