// The lines handed to the display and to the written files: every kernel of both tables, at every
// length around its 16-pixel steps, against the byte order worked out here, and never writing past
// the line's end.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/graphics/PixelLines.h"

namespace {

struct Table {
    const char* name;
    std::span<const graphics::LineKernel> kernels;
    std::array<int, 3> from;  // which input byte each output byte takes
};

TEST(PixelLines, EveryKernelReordersExactlyTheLinesPixels) {
    const Table tables[] = {{"bgra_to_rgb", graphics::bgra_to_rgb_kernels(), {2, 1, 0}},
                            {"bgra_to_bgr", graphics::bgra_to_bgr_kernels(), {0, 1, 2}}};
    std::mt19937 random(7);
    for (const Table& table : tables) {
        for (const graphics::LineKernel& kernel : table.kernels) {
            if (!simd::processor_runs(kernel.needs)) continue;
            for (std::size_t count = 0; count <= 50; ++count) {
                std::vector<std::uint8_t> in(4 * count + 1);  // unaligned, as rows of odd widths are
                for (std::uint8_t& byte : in) byte = static_cast<std::uint8_t>(random());
                constexpr std::uint8_t kGuard = 0xA5;
                std::vector<std::uint8_t> out(3 * count + 16, kGuard);
                kernel.run(in.data() + 1, out.data(), count);
                const std::string where =
                    std::string(table.name) + " " + kernel.name + " count " + std::to_string(count);
                for (std::size_t i = 0; i < count; ++i) {
                    for (int k = 0; k < 3; ++k) {
                        ASSERT_EQ(out[3 * i + static_cast<std::size_t>(k)],
                                  in[1 + 4 * i + static_cast<std::size_t>(table.from[static_cast<std::size_t>(k)])])
                            << where << ", pixel " << i;
                    }
                }
                for (std::size_t j = 3 * count; j < out.size(); ++j)
                    ASSERT_EQ(out[j], kGuard) << where << ": wrote past the end";
            }
        }
    }
}

}  // namespace
