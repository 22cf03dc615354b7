// What the application object derives without a display: its texts and its icon.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/forms/Forms.h"
#include "platform/forms/Resources.h"

namespace {

TEST(Application, ExeNameIsTheFullPathOfTheRunningProgramAndTitleItsNameWithoutExtension) {
    const std::string exe = Application->ExeName();
    EXPECT_EQ(exe, std::filesystem::canonical("/proc/self/exe").string());
    EXPECT_EQ(Application->Title(), std::filesystem::path(exe).stem().string());
}

TEST(Application, ErrorTextGetsAFullStopOnlyAfterACharacterAboveTheFullStop) {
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
    for (const auto& c : cases) EXPECT_EQ(forms::error_box_text(c.message), c.shown) << c.message;
}

// MAINICON is a 32 x 32, 16-colour picture that our own bitmap reader takes from memory, as the
// window's icon is read.
TEST(Application, TheIconIsA32x32SixteenColourBitmap) {
    TBitmap icon;
    icon.LoadFromMemory(forms::find_resource("MAINICON"));
    EXPECT_EQ(icon.PixelFormat(), pf4bit);
    EXPECT_EQ(icon.Width(), 32);
    EXPECT_EQ(icon.Height(), 32);
}

TEST(Application, AResourceThatIsNotCarriedIsAnError) {
    EXPECT_THROW(forms::find_resource("NOSUCHRESOURCE"), Exception);
}

}  // namespace
