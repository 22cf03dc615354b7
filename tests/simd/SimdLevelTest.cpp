#include "platform/simd/SimdLevel.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using simd::Level;

// Restores the ceiling that the test found.
struct CeilingKept {
    Level before = simd::ceiling();
    ~CeilingKept() { simd::set_ceiling(before); }
};

TEST(SimdLevel, EnvironmentValueNamesTheHighestLevel) {
    struct Case {
        const char* value;
        std::optional<Level> wanted;
    };
    const Case cases[] = {
        {nullptr, Level::avx2}, {"", Level::avx2},           {"scalar", Level::scalar}, {"sse2", Level::sse2},
        {"ssse3", Level::ssse3}, {"avx2", Level::avx2},      {"AVX2", std::nullopt},    {"sse", std::nullopt},
        {"avx512", std::nullopt}, {"scalar ", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(simd::wanted_level(c.value), c.wanted) << (c.value != nullptr ? c.value : "(unset)");
    }
    EXPECT_EQ(simd::level_names("|"), "scalar|sse2|ssse3|avx2");
}

// A job's kernel is the last row its level allows: lowering the ceiling to a row's level picks that
// row, and a row above the ceiling is never picked.
TEST(SimdLevel, FastestKernelFollowsTheCeiling) {
    using Kernel = simd::Kernel<int>;
    const Kernel table[] = {{"plain", Level::scalar, 0}, {"wide", Level::sse2, 1}, {"widest", Level::avx2, 2}};
    struct Case {
        Level ceiling;
        const char* picked;
    };
    const Case cases[] = {
        {Level::scalar, "plain"}, {Level::sse2, "wide"}, {Level::ssse3, "wide"}, {Level::avx2, "widest"}};
    const CeilingKept kept;
    for (const Case& c : cases) {
        if (!simd::processor_runs(c.ceiling)) continue;
        simd::set_ceiling(c.ceiling);
        EXPECT_EQ(simd::ceiling(), c.ceiling);
        EXPECT_STREQ(simd::fastest<int>(table).name, c.picked) << simd::name(c.ceiling);
    }
}

TEST(SimdLevel, CeilingNeverAboveTheProcessor) {
    const CeilingKept kept;
    simd::set_ceiling(Level::avx2);
    EXPECT_EQ(simd::ceiling(), simd::processor_best());
    EXPECT_TRUE(simd::processor_runs(simd::ceiling()));
}

}  // namespace
