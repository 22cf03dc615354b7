// What the window layer reads out of the X server's words: property replies, frame extents, the
// window manager's state of a window and the keyboard's state.

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

#include "platform/forms/x11/PropertyWords.h"

namespace forms::x11 {
namespace {

const unsigned char* bytes_of(const std::vector<long>& words) {
    return reinterpret_cast<const unsigned char*>(words.data());
}

TEST(PropertyWords, AFormat32ReplyIsReadAsTheLongsXlibHandsOut) {
    const std::vector<long> reply = {1, 1, 20, 1, -7, 0x7fffffffL};
    EXPECT_EQ(words_of_reply(32, bytes_of(reply), reply.size()), reply);
    EXPECT_EQ(words_of_reply(32, bytes_of(reply), 2), (std::vector<long>{1, 1}));
    EXPECT_EQ(words_of_reply(32, nullptr, 0), std::vector<long>{});
    // Text and 16-bit replies are not words.
    EXPECT_EQ(words_of_reply(8, bytes_of(reply), 4), std::nullopt);
    EXPECT_EQ(words_of_reply(16, bytes_of(reply), 4), std::nullopt);
    EXPECT_EQ(words_of_reply(0, nullptr, 0), std::nullopt);
}

TEST(PropertyWords, FrameExtentsAreFourWidthsAndAnImplausibleOneCountsAsNone) {
    const struct {
        const char* what;
        std::vector<long> words;
        std::optional<std::array<int, 4>> expected;  // left, right, top, bottom
    } cases[] = {
        {"openbox's frame", {1, 1, 20, 1}, std::array{1, 1, 20, 1}},
        {"no frame", {0, 0, 0, 0}, std::array{0, 0, 0, 0}},
        {"at the bounds", {200, 0, 200, 0}, std::array{200, 0, 200, 0}},
        {"negative and too wide", {-1, 201, 30, -100000}, std::array{0, 0, 30, 0}},
        {"three words", {1, 1, 20}, std::nullopt},
        {"five words", {1, 1, 20, 1, 1}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<FrameExtents> extents = frame_extents_of(c.words);
        ASSERT_EQ(extents.has_value(), c.expected.has_value());
        if (extents) {
            EXPECT_EQ((std::array{extents->left, extents->right, extents->top, extents->bottom}), *c.expected);
        }
    }
}

TEST(PropertyWords, OnlyAnIconicWmStateIsIconic) {
    EXPECT_TRUE(wm_state_is_iconic(std::vector<long>{3, 0}));
    EXPECT_TRUE(wm_state_is_iconic(std::vector<long>{3}));
    EXPECT_FALSE(wm_state_is_iconic(std::vector<long>{1, 0}));  // normal
    EXPECT_FALSE(wm_state_is_iconic(std::vector<long>{0, 0}));  // withdrawn
    EXPECT_FALSE(wm_state_is_iconic(std::vector<long>{}));
}

TEST(PropertyWords, TheKeyboardsStateHasOneBitAKeyCodeLowestFirst) {
    // Codes at the edges of bytes, the first real key code and the last.
    const std::set<unsigned int> down = {8, 15, 16, 37, 128, 255};
    std::array<char, 32> keys{};
    for (unsigned int code : down) keys[code / 8] = static_cast<char>(keys[code / 8] | (1 << (code % 8)));
    for (unsigned int code = 0; code < 256; ++code) {
        EXPECT_EQ(key_is_down(keys, code), down.contains(code)) << "key code " << code;
    }
    // A byte whose every bit is set says nothing about codes beyond the map.
    keys.fill(static_cast<char>(0xff));
    EXPECT_FALSE(key_is_down(keys, 256));
}

}  // namespace
}  // namespace forms::x11
