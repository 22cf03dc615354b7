#include "platform/forms/FormDescription.h"

#include <cctype>
#include <limits>

namespace forms {
namespace {

// Deeper nesting than this is no form of ours; the bound keeps a hostile text from exhausting the stack.
constexpr int kMaxDepth = 16;

bool is_ident_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_'; }
bool is_ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    ObjectDescription parse_document() {
        skip_blanks();
        ObjectDescription root = parse_object(0);
        skip_blanks();
        if (pos_ != text_.size()) fail("end of text expected after the last 'end'");
        return root;
    }

private:
    [[noreturn]] void fail(const std::string& what) const { raise_parser_error(line_, what); }

    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return at_end() ? '\0' : text_[pos_]; }

    void skip_blanks() {
        while (!at_end()) {
            const char c = text_[pos_];
            if (c == '\n') {
                ++line_;
            } else if (c != ' ' && c != '\t' && c != '\r') {
                return;
            }
            ++pos_;
        }
    }

    // Spaces and tabs only: a value must end its line.
    void skip_spaces() {
        while (!at_end() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r')) ++pos_;
    }

    void expect_line_end(const char* after) {
        skip_spaces();
        if (!at_end() && peek() != '\n') fail(std::string("end of line expected after ") + after);
    }

    std::string identifier(const char* what) {
        if (!is_ident_start(peek())) fail(std::string(what) + " expected");
        const std::size_t start = pos_;
        while (!at_end() && is_ident_char(text_[pos_])) ++pos_;
        return std::string(text_.substr(start, pos_ - start));
    }

    // A property name: identifiers joined by dots ("Font.Height").
    std::string property_name() {
        std::string name = identifier("property name");
        while (peek() == '.') {
            ++pos_;
            name += '.';
            name += identifier("property name after '.'");
        }
        return name;
    }

    void expect(char c, const char* what) {
        skip_spaces();
        if (peek() != c) fail(std::string("'") + c + "' expected " + what);
        ++pos_;
        skip_spaces();
    }

    ObjectDescription parse_object(int depth) {
        if (depth >= kMaxDepth) fail("objects nested too deeply");
        ObjectDescription object;
        object.line = line_;
        const std::string keyword = is_ident_start(peek()) ? identifier("'object'") : std::string();
        if (keyword != "object") fail("'object' expected");
        skip_spaces();
        object.name = identifier("object name");
        expect(':', "after the object name");
        object.class_name = identifier("class name");
        expect_line_end("the class name");
        for (;;) {
            skip_blanks();
            if (at_end()) fail("'end' expected before the end of the text");
            const std::size_t mark = pos_;
            const int mark_line = line_;
            const std::string word = is_ident_start(peek()) ? identifier("property name") : std::string();
            if (word.empty()) fail("property, 'object' or 'end' expected");
            if (word == "end") {
                expect_line_end("'end'");
                return object;
            }
            if (word == "object") {
                pos_ = mark;
                line_ = mark_line;
                object.children.push_back(parse_object(depth + 1));
                continue;
            }
            pos_ = mark;
            Property property;
            property.line = line_;
            property.name = property_name();
            expect('=', "after the property name");
            property.value = value();
            expect_line_end("the value");
            object.properties.push_back(std::move(property));
        }
    }

    PropertyValue value() {
        PropertyValue v;
        const char c = peek();
        if (c == '\'' || c == '#') {
            v.kind = PropertyValue::Kind::String;
            v.text = string_value();
        } else if (c == '-' || c == '+' || is_digit(c) || c == '$') {
            v.kind = PropertyValue::Kind::Integer;
            v.integer = integer_value();
        } else if (c == '[') {
            v.kind = PropertyValue::Kind::Set;
            ++pos_;
            skip_spaces();
            if (peek() != ']') {
                for (;;) {
                    v.items.push_back(identifier("set member"));
                    skip_spaces();
                    if (peek() == ']') break;
                    expect(',', "between set members");
                }
            }
            ++pos_;
        } else if (is_ident_start(c)) {
            v.kind = PropertyValue::Kind::Identifier;
            v.text = identifier("value");
        } else {
            fail("value expected");
        }
        return v;
    }

    std::int64_t integer_value() {
        bool negative = false;
        if (peek() == '-' || peek() == '+') {
            negative = peek() == '-';
            ++pos_;
        }
        const bool hex = peek() == '$';
        if (hex) ++pos_;
        const unsigned base = hex ? 16 : 10;
        if (!(hex ? is_hex_digit(peek()) : is_digit(peek()))) fail("digits expected in a number");
        std::uint64_t magnitude = 0;
        const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        while (!at_end() && (hex ? is_hex_digit(peek()) : is_digit(peek()))) {
            const char d = text_[pos_++];
            const unsigned digit =
                is_digit(d) ? static_cast<unsigned>(d - '0') : static_cast<unsigned>(std::tolower(d) - 'a' + 10);
            if (magnitude > (limit - digit) / base) fail("number out of range");
            magnitude = magnitude * base + digit;
        }
        if (is_ident_char(peek()) || peek() == '.') fail("malformed number");
        const auto value = static_cast<std::int64_t>(magnitude);
        return negative ? -value : value;
    }

    // 'quoted' pieces ('' is one quote) and #code characters, written next to each other.
    std::string string_value() {
        std::string out;
        for (;;) {
            if (peek() == '\'') {
                ++pos_;
                for (;;) {
                    if (at_end() || peek() == '\n') fail("unterminated string");
                    const char c = text_[pos_++];
                    if (c == '\'') {
                        if (peek() != '\'') break;
                        ++pos_;
                    }
                    out += c;
                }
            } else if (peek() == '#') {
                ++pos_;
                if (!is_digit(peek())) fail("character code expected after '#'");
                std::uint32_t code = 0;
                while (is_digit(peek())) {
                    code = code * 10 + static_cast<std::uint32_t>(text_[pos_++] - '0');
                    if (code > 0x10FFFF) fail("character code out of range");
                }
                if (code >= 0xD800 && code <= 0xDFFF) fail("character code out of range");
                append_utf8(out, code);
            } else {
                return out;
            }
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

}  // namespace

void raise_parser_error(int line, const std::string& what) {
    throw EParserError("Line " + std::to_string(line) + ": " + what);
}

ObjectDescription parse_form_description(std::string_view text) { return Parser(text).parse_document(); }

}  // namespace forms
