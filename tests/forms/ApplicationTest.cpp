// What the application object derives without a display: its texts and its icon.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/forms/Forms.h"
#include "platform/forms/Resources.h"
#include "tests/support/MessageOf.h"

namespace {

// The expected path is where the build put this test program. (A long path, odd bytes in it and an
// extension to strip are met by the window tests, which run a copy of the program from such a place.)
TEST(Application, ExeNameIsTheFullPathOfTheRunningProgramAndTitleItsName) {
    EXPECT_EQ(Application->ExeName(), std::filesystem::canonical(KEYBLEND_FORMS_TESTS_EXECUTABLE).string());
    EXPECT_EQ(Application->Title(), "keyblend_forms_tests");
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
    EXPECT_EQ(support::message_of<Exception>([] { forms::find_resource("NOSUCHRESOURCE"); }),
              "Resource NOSUCHRESOURCE not found");
}

}  // namespace
