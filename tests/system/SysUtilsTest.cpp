#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "platform/system/SysUtils.h"

TEST(ExtractFilePath, KeepsEverythingUpToTheLastSlash) {
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"/opt/keyblend/keyblend", "/opt/keyblend/"},
        {"/keyblend", "/"},
        {"keyblend", ""},
        {"", ""},
        {"/a/b/", "/a/b/"},
        {"/папка/Облака.bmp", "/папка/"},  // multi-byte names stay whole
        {"C:\\dir\\x", ""},                 // a backslash is an ordinary character here
    };
    for (const auto& c : cases) EXPECT_EQ(ExtractFilePath(c.path), c.expected) << c.path;
}

TEST(IntToStr, WritesSixtyFourBitDecimals) {
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(87), "87");
    EXPECT_EQ(IntToStr(-1), "-1");
    EXPECT_EQ(IntToStr(std::numeric_limits<std::int64_t>::max()), "9223372036854775807");
    EXPECT_EQ(IntToStr(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    // A 32-bit code widened without sign never turns negative.
    EXPECT_EQ(IntToStr(static_cast<std::int64_t>(std::uint64_t{0xFFFFFFFFu})), "4294967295");
}

TEST(Exceptions, CarryThePlatformTexts) {
    EXPECT_EQ(EFOpenError("/x/img.bmp", ENOENT).Message(),
              "Cannot open file \"/x/img.bmp\". No such file or directory");
    EXPECT_EQ(EInvalidGraphic("height is -2147483648").Message(), "Bitmap image is not valid");
    EXPECT_EQ(EInvalidGraphic("height is -2147483648").Detail(), "height is -2147483648");
    EXPECT_EQ(EReadError().Message(), "Stream read error");
}

TEST(LastError, IsSettable) {
    SetLastError(87);
    EXPECT_EQ(GetLastError(), 87u);
    SetLastError(0);
    EXPECT_EQ(GetLastError(), 0u);
}
