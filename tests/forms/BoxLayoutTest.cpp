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
// the break between them: spaces, then at most one line feed (after which a line's own leading spaces
// may have been dropped where it broke too). Spaces before the first line and after the last may be
// dropped where they stood at a break.
bool covers(std::string_view text, const std::vector<std::string>& lines) {
    std::size_t at = 0;
    const auto skip_spaces = [&] { at = std::min(text.find_first_not_of(' ', at), text.size()); };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t end_of_line = at;
        if (i > 0) {
            skip_spaces();
            if (at < text.size() && text[at] == '\n') ++at;
        }
        if (!text.substr(at).starts_with(lines[i])) skip_spaces();
        if (!text.substr(at).starts_with(lines[i])) at = end_of_line;  // a word cut in two
        if (!text.substr(at).starts_with(lines[i])) return false;
        at += lines[i].size();
    }
    skip_spaces();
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
        {"a space that fits at the start stays", " abc", 100, {" abc"}},
        // Spaces at a break make no empty line, wherever they are (6 pixels a letter: 3 letters fit).
        {"a trailing space", "abc ", 18, {"abc"}},
        {"a leading space", " abc", 18, {"abc"}},
        {"spaces between two words", "abc   def", 18, {"abc", "def"}},
        {"spaces before a line feed", "abc  \nd", 18, {"abc", "d"}},
        {"spaces after a cut word", "abcdef  ", 18, {"abc", "def"}},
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
            EXPECT_TRUE(line.empty() || line.find_first_not_of(' ') != std::string::npos) << "a line of spaces";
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
    const struct { int ppi, margin, icon, ok_w, ok_h; } cases[] = {{96, 12, 32, 75, 23}, {144, 18, 48, 113, 35}};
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

// Whatever the text, the box fits the room the screen leaves it (here without a frame around it),
// OK lies inside it below the text, and every line can be brought into view: the text is widened to
// the room's width before it comes to scrolling, and scrolls in whole lines.
TEST(BoxLayout, FitsItsRoomAndKeepsEveryLineWithinReach) {
    const auto error_text = [](int path_bytes, const std::string& letter) {
        std::string path = "/";
        while (path.size() + letter.size() <= static_cast<std::size_t>(path_bytes)) path += letter;
        return "Cannot open file \"" + path + "\". No such file or directory.";
    };
    const struct {
        const char* what;
        int ppi, room_w, room_h;
        std::string text;
        bool scrolls;
    } cases[] = {
        {"a short text", 96, 1280, 1024, "Bitmap image is not valid.", false},
        {"a 3,900-byte path on 800 x 600: wider, no scrolling", 96, 800, 600, error_text(3900, "x"), false},
        {"a 4,095-byte path on 640 x 480", 96, 640, 480, error_text(4095, "x"), true},
        {"a 4,095-byte path at 144 pixels per inch", 144, 800, 600, error_text(4095, "x"), true},
        {"Cyrillic letters of two bytes", 96, 400, 300, error_text(4095, "ж"), true},
        {"spaces to break at", 96, 640, 480, error_text(4095, "ab "), true},
        {"a long caption on a narrow screen", 96, 160, 480, "87", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        forms::BoxMetrics m = metrics(c.ppi);
        m.screen_width = m.room_width = c.room_w;
        m.room_height = c.room_h;
        const forms::BoxLayout box = forms::lay_out_box("a-program-with-a-long-name", c.text, true, m);
        EXPECT_LE(box.width, c.room_w);
        EXPECT_LE(box.height, c.room_h);
        EXPECT_EQ(box.scrolls(), c.scrolls);
        const auto inside = [&](const graphics::Rect& a) {
            return a.x >= 0 && a.y >= 0 && a.x + a.w <= box.width && a.y + a.h <= box.height;
        };
        EXPECT_TRUE(inside(box.text));
        EXPECT_TRUE(inside(box.ok));
        EXPECT_LE(box.text.y + box.text.h, box.ok.y);
        EXPECT_EQ(box.scrollbar_width, c.scrolls ? 16 * c.ppi / 96 : 0);
        EXPECT_EQ(box.text_height, static_cast<int>(box.lines.size()) * m.line_height);
        if (box.scrolls()) {
            EXPECT_GT(box.text_height, box.text.h);
            EXPECT_EQ(box.text.h % m.line_height, 0) << "a line cut off at the bottom";
            EXPECT_GE(box.text.h, m.line_height);
        } else {
            EXPECT_EQ(box.text_height, box.text.h);
        }
        EXPECT_TRUE(covers(c.text, box.lines));
        for (const std::string& line : box.lines) EXPECT_LE(kText(line), box.text.w - box.scrollbar_width) << line;
    }
}

}  // namespace
