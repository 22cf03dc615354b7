#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <new>
#include <stdexcept>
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
        {"C:\\dir\\x", ""},                // a backslash is an ordinary character here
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

TEST(PrintableName, EscapesWhatCouldBreakALineOrCommandTheTerminalAndNothingElse) {
    const struct {
        std::string name, shown;
    } cases[] = {
        {"/home/me/Облака.bmp", "/home/me/Облака.bmp"},
        {"a\nb.bmp", "a\\nb.bmp"},
        {"tab\there\r", "tab\\there\\r"},
        {"\033]0;title\007\033[31mred.bmp", "\\033]0;title\\007\\033[31mred.bmp"},
        {std::string("nul\0in", 6), "nul\\000in"},
        {"del\x7f", "del\\177"},
        {"csi\xC2\x9B"
         "31m",
         "csi\\302\\23331m"},                  // U+009B, the one-character CSI
        {"nbsp\xC2\xA0ok", "nbsp\xC2\xA0ok"},  // U+00A0 is printable
        {"back\\slash 'quote\"", "back\\slash 'quote\""},
        {"cut\xC2", "cut\xC2"},
    };
    for (const auto& c : cases) EXPECT_EQ(printable_name(c.name), c.shown) << c.shown;
    EXPECT_EQ(EFOpenError("/x/a\nb.bmp", ENOENT).Message(),
              "Cannot open file \"/x/a\\nb.bmp\". No such file or directory");
    EXPECT_EQ(EFCreateError("\033[2J.png", EACCES).Message(), "Cannot create file \"\\033[2J.png\". Permission denied");
}

TEST(CurrentExceptionMessage, GivesTheTextEachKindOfErrorIsShownWith) {
    const struct {
        std::function<void()> raise;
        std::string shown, for_developers;
    } cases[] = {
        {[] { throw EFOpenError("/x/img.bmp", ENOENT); }, "Cannot open file \"/x/img.bmp\". No such file or directory",
         "Cannot open file \"/x/img.bmp\". No such file or directory"},
        {[] { throw EInvalidGraphic("width is -1"); }, "Bitmap image is not valid",
         "Bitmap image is not valid (width is -1)"},
        {[] { throw std::bad_alloc(); }, "Out of memory", "Out of memory"},
        {[] { throw std::runtime_error("disk on fire"); }, "disk on fire", "disk on fire"},
        {[] { throw 7; }, "Unknown exception", "Unknown exception"},
    };
    for (const auto& c : cases) {
        for (const bool reason : {false, true}) {
            try {
                c.raise();
            } catch (...) {
                EXPECT_EQ(current_exception_message(reason), reason ? c.for_developers : c.shown);
            }
        }
    }
}

TEST(ErrorDisplayText, GetsAFullStopOnlyAfterACharacterAboveTheFullStop) {
    const struct {
        std::string message, shown;
    } cases[] = {
        {"Bitmap image is not valid", "Bitmap image is not valid."},
        {"Error 87", "Error 87."},
        {"Done.", "Done."},
        {"(see above)", "(see above)"},
        {"Cannot open file \"/a/b\". No such file or directory",
         "Cannot open file \"/a/b\". No such file or directory."},
        {"dash-", "dash-"},
        {"slash/", "slash/."},
        {"Облака", "Облака."},  // the last byte of a UTF-8 letter is above '.'
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(error_display_text(c.message), c.shown) << c.message;
}
