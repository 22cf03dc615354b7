// Replays the inputs that once crashed, hung or over-allocated. A file named refused-* must be refused
// with a reason, decoded-* must decode; both without a sanitizer report.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/graphics/bmp/BmpDecoder.h"
#include "tests/support/Files.h"

namespace fs = std::filesystem;

TEST(BmpRegressions, EachFileHasItsKnownOutcome) {
    const fs::path folder = fs::path(KEYBLEND_SOURCE_DIR) / "tests/graphics/regressions";
    int replayed = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::vector<std::uint8_t> bytes = support::file_bytes(entry.path());
        bmp::MemorySource source(bytes);
        const bmp::DecodeResult result = bmp::decode(source);
        const std::string name = entry.path().filename().string();
        if (name.starts_with("refused-")) {
            EXPECT_FALSE(result.ok()) << name;
        } else {
            ASSERT_TRUE(name.starts_with("decoded-")) << "unexpected file " << name;
            EXPECT_TRUE(result.ok()) << name << ": " << result.error;
        }
        ++replayed;
    }
    EXPECT_GT(replayed, 0) << "no regression files in " << folder;
}
