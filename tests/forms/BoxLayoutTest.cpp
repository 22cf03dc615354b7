// The boxes' layout, measured with a stand-in font of fixed widths: every character shows, lines break
// at spaces where they can, and the box's proportions follow the pixel density.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/BoxLayout.h"
#include "platform/forms/LineBreaking.h"

namespace {

// 6 pixels per character (a UTF-8 sequence counts once), 7 in the title font.
int code_points(std::string_view s) {
    int n = 0;
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}
const forms::TextWidth kText = [](std::string_view s) { return 6 * code_points(s); };
const forms::TextWidth kCaption = [](std::string_view s) { return 7 * code_points(s); };

// Whether `lines` are `text` with nothing lost: each line follows the previous one directly, or after
// the one space or line feed at which it was broken.
bool covers(std::string_view text, const std::vector<std::string>& lines) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool broken_at_blank = i > 0 && at < text.size() && (text[at] == ' ' || text[at] == '\n');
        if (broken_at_blank && text.substr(at + 1).starts_with(lines[i])) ++at;
        if (!text.substr(at).starts_with(lines[i])) return false;
        at += lines[i].size();
    }
    return at == text.size();
}

TEST(LineBreaking, EveryCharacterShowsWithinTheWidth) {
    const std::string path = "\"/tmp/" + std::string(400, 'a') + "/Облака.bmp\"";
    const struct {
        const char* what;
        std::string text;
        int max_width;
        std::vector<std::string> expected;  // empty: only the general rules are checked
    } cases[] = {
        {"words wrap at spaces", "Cannot open file here", 100, {"Cannot open file", "here"}},
        {"a word wider than a line is cut", "ab abcdefghij x", 30, {"ab", "abcde", "fghij", "x"}},
        {"Cyrillic is cut between letters", "ОблакаОблака", 30, {"Облак", "аОбла", "ка"}},
        {"line feeds end lines", "one\n\ntwo", 100, {"one", "", "two"}},
        {"two spaces stay", "a  b", 100, {"a  b"}},
        {"narrower than a letter", "abc", 1, {"a", "b", "c"}},
        {"a 400-character path", "Cannot open file " + path + ". No such file or directory.", 700, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto lines = forms::break_lines(c.text, c.max_width, kText);
        if (!c.expected.empty()) {
            EXPECT_EQ(lines, c.expected);
        }
        EXPECT_TRUE(covers(c.text, lines));
        for (const std::string& line : lines) {
            EXPECT_TRUE(kText(line) <= c.max_width || code_points(line) == 1) << line;
            const bool starts_a_letter = line.empty() || (static_cast<unsigned char>(line.front()) & 0xC0) != 0x80;
            EXPECT_TRUE(starts_a_letter) << "cut inside a letter";
        }
    }
}

forms::BoxMetrics metrics(int ppi) {
    forms::BoxMetrics m;
    m.pixels_per_inch = ppi;
    m.screen_width = 1280;
    m.line_height = 13 * ppi / 96;
    m.text_width = kText;
    m.caption_width = kCaption;
    return m;
}

// The classic box at 96 pixels per inch, and the same proportions at 144.
TEST(BoxLayout, ProportionsFollowThePixelDensity) {
    const struct {
        int ppi, margin, icon, ok_w, ok_h;
    } cases[] = {{96, 12, 32, 75, 23}, {144, 18, 48, 113, 35}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ppi);
        const forms::BoxLayout box = forms::lay_out_box("keyblend", "Bitmap image is not valid.", true, metrics(c.ppi));
        EXPECT_EQ(box.icon.x, c.margin);
        EXPECT_EQ(box.icon.y, c.margin);
        EXPECT_EQ(box.icon.w, c.icon);
        EXPECT_EQ(box.icon.h, c.icon);
        EXPECT_EQ(box.text.x, c.margin + c.icon + c.margin);
        EXPECT_EQ(box.ok.w, c.ok_w);
        EXPECT_EQ(box.ok.h, c.ok_h);
        EXPECT_EQ(box.ok.y + box.ok.h + c.margin, box.height);
        EXPECT_EQ(box.height, c.margin + c.icon + c.margin + c.ok_h + c.margin);
        EXPECT_EQ(box.width, box.text.x + box.text.w + c.margin);
    }
}

// Never under 150 pixels at 96 pixels per inch, and wide enough for the caption beside the title
// bar's icon and buttons (128 pixels).
TEST(BoxLayout, IsWideEnoughForItsCaption) {
    const struct {
        const char* caption;
        int ppi, width;
    } cases[] = {
        {"keyblend", 96, 8 * 7 + 128},
        {"keyblend", 144, 8 * 7 + 192},
        {"87", 96, 150},
        {"87", 144, 225},
        {"a-program-with-a-long-name", 96, 26 * 7 + 128},
        {"a-program-with-a-long-name", 144, 26 * 7 + 192},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.caption) + " at " + std::to_string(c.ppi));
        EXPECT_EQ(forms::lay_out_box(c.caption, "87", false, metrics(c.ppi)).width, c.width);
    }
}

// Text wraps within 480 pixels; a longer word widens the box up to three fifths of the screen, and
// is cut beyond that.
TEST(BoxLayout, GrowsForALongWordUpToThreeFifthsOfTheScreen) {
    const auto width_for = [](const std::string& text) {
        return forms::lay_out_box("keyblend", text, true, metrics(96)).width;
    };
    const int beside_text = 12 + 32 + 12 + 12;
    EXPECT_EQ(width_for(std::string(100, 'w') + " " + std::string(100, 'w')), beside_text + 600);
    EXPECT_EQ(width_for(std::string(90, 'w')), beside_text + 540);
    const forms::BoxLayout box = forms::lay_out_box("keyblend", std::string(400, 'w'), true, metrics(96));
    EXPECT_LE(box.width, 1280 * 3 / 5);
    EXPECT_GT(box.width, 1280 * 3 / 5 - 6);  // a whole number of 6-pixel letters
    EXPECT_EQ(box.lines.size(), 4u);
    EXPECT_EQ(box.height, 12 + 4 * 13 + 12 + 23 + 12);
}

}  // namespace
