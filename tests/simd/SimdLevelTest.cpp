#include "platform/simd/SimdLevel.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace {

using simd::Level;

// Restores the ceiling that the test found.
struct CeilingKept {
    Level before = simd::ceiling();
    ~CeilingKept() { simd::set_ceiling(before); }
};

// Every level by its name, and nothing else: the list of levels is the one source.
TEST(SimdLevel, EnvironmentValueNamesTheHighestLevel) {
    const std::vector<Level> all = simd::levels();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front(), Level::scalar);
    EXPECT_EQ(simd::wanted_level(nullptr), all.back());
    EXPECT_EQ(simd::wanted_level(""), all.back());
    std::string names;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(all[i - 1], all[i]) << "plainest first";
        }
        const std::string name = simd::name(all[i]);
        EXPECT_EQ(simd::wanted_level(name.c_str()), all[i]) << name;
        std::string upper = name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (const std::string& other : {upper, name + " ", name.substr(0, name.size() - 1)}) {
            EXPECT_EQ(simd::wanted_level(other.c_str()), std::nullopt) << "'" << other << "'";
        }
        names += (i > 0 ? "|" : "") + name;
    }
    EXPECT_EQ(simd::level_names("|"), names);
}

// The documents list the levels as the program knows them.
TEST(SimdLevel, DocumentsNameEveryLevel) {
    const std::string names = simd::level_names("|");
    const struct {
        const char* file;
        std::string listed;
    } documents[] = {
        {"docs/architecture.md", "KEYBLEND_SIMD=" + simd::level_names("\\|")},
        {"bench/README.md", "KEYBLEND_SIMD=" + names},
        {"packaging/keyblend.1.in", ".BR " + names + " ."},
    };
    for (const auto& d : documents) {
        const std::string text = support::file_text(std::string(KEYBLEND_SOURCE_DIR) + "/" + d.file);
        EXPECT_NE(text.find(d.listed), std::string::npos) << d.file << " does not list " << d.listed;
    }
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
    simd::set_ceiling(simd::levels().back());
    EXPECT_EQ(simd::ceiling(), simd::processor_best());
    EXPECT_TRUE(simd::processor_runs(simd::ceiling()));
}

}  // namespace
