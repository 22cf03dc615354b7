#include <gtest/gtest.h>

#include <cerrno>
#include <string>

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

TEST(Exceptions, CarryThePlatformTexts) {
    EXPECT_EQ(EFOpenError("/x/img.bmp", ENOENT).Message(),
              "Cannot open file \"/x/img.bmp\". No such file or directory");
    EXPECT_EQ(EInvalidGraphic("height is -2147483648").Message(), "Bitmap image is not valid");
    EXPECT_EQ(EInvalidGraphic("height is -2147483648").Detail(), "height is -2147483648");
    EXPECT_EQ(EReadError().Message(), "Stream read error");
}

TEST(ErrorDisplayText, GetsAFullStopOnlyAfterACharacterAboveTheFullStop) {
    const struct {
        std::string message, shown;
    } cases[] = {
        {"Bitmap image is not valid", "Bitmap image is not valid."},
        {"Error 87", "Error 87."},
        {"Done.", "Done."},
        {"(see above)", "(see above)"},
        {"Cannot open file \"/a/b\". No such file or directory", "Cannot open file \"/a/b\". No such file or directory."},
        {"dash-", "dash-"},
        {"slash/", "slash/."},
        {"Облака", "Облака."},  // the last byte of a UTF-8 letter is above '.'
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(error_display_text(c.message), c.shown) << c.message;
}
