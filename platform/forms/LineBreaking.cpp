#include "platform/forms/LineBreaking.h"

namespace forms {
namespace {

// Bytes in the UTF-8 sequence that starts with `lead`; a stray byte counts alone.
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

// How many bytes of `word` fit in `max_width`: whole characters, at least one.
std::size_t fitting_prefix(std::string_view word, int max_width, const TextWidth& width) {
    std::size_t fits = 0;
    while (fits < word.size()) {
        const std::size_t next = std::min(word.size(), fits + sequence_length(static_cast<unsigned char>(word[fits])));
        if (fits > 0 && width(word.substr(0, next)) > max_width) break;
        fits = next;
    }
    return fits;
}

class LineBreaker {
public:
    LineBreaker(int max_width, const TextWidth& width) : max_width_(max_width), width_(width) {}

    void paragraph(std::string_view text) {
        const std::size_t first = lines_.size();
        std::string line;
        bool empty = true;  // no word on the line yet (a line may hold an empty word: two spaces)
        for (std::size_t start = 0;;) {
            const std::size_t space = text.find(' ', start);
            std::string_view word =
                text.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start);
            if (!empty) {
                const std::string joined = line + " " + std::string(word);
                if (width_(joined) <= max_width_) {
                    line = joined;
                } else {
                    end_line(line);
                    empty = true;
                }
            }
            if (empty) {
                // A word wider than a line is cut between characters; its last piece starts the line.
                while (width_(word) > max_width_) {
                    const std::size_t cut = fitting_prefix(word, max_width_, width_);
                    if (cut == word.size()) break;
                    lines_.emplace_back(word.substr(0, cut));
                    word.remove_prefix(cut);
                }
                line = std::string(word);
                empty = false;
            }
            if (space == std::string_view::npos) break;
            start = space + 1;
        }
        // Spaces left after the last break make no line of their own; a paragraph of nothing (or of
        // spaces alone) is still one line.
        if (lines_.size() == first || !is_blank(line)) lines_.push_back(std::move(line));
    }

    std::vector<std::string> take() { return std::move(lines_); }

private:
    static bool is_blank(std::string_view line) { return line.find_first_not_of(' ') == std::string_view::npos; }

    // The spaces at a break show nowhere: they leave the line they end, and a line of spaces alone is
    // dropped, whether they led, trailed or ran between two words.
    void end_line(std::string& line) {
        line.erase(line.find_last_not_of(' ') + 1);  // npos + 1 == 0: all spaces
        if (!line.empty()) lines_.push_back(std::move(line));
        line.clear();
    }

    int max_width_;
    const TextWidth& width_;
    std::vector<std::string> lines_;
};

}  // namespace

std::vector<std::string> break_lines(std::string_view text, int max_width, const TextWidth& width) {
    LineBreaker breaker(max_width, width);
    for (std::size_t start = 0;;) {
        const std::size_t feed = text.find('\n', start);
        breaker.paragraph(text.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start));
        if (feed == std::string_view::npos) break;
        start = feed + 1;
    }
    return breaker.take();
}

}  // namespace forms
