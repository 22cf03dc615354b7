#pragma once
// The program relies on this to read its form description TFORM1 ("object Form1: TForm1 ... end").
// The text becomes a tree of objects, each with its properties in the order written. Reading it checks
// only the syntax; what the names mean is decided by the form that loads it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/SysUtils.h"

// A description that cannot be read or does not fit the form loading it. The text names the line.
class EParserError : public Exception {
public:
    using Exception::Exception;
};

namespace forms {

// Raises EParserError with the text "Line <line>: <what>".
[[noreturn]] void raise_parser_error(int line, const std::string& what);

struct PropertyValue {
    enum class Kind { Integer, String, Identifier, Set };
    Kind kind = Kind::Integer;
    std::int64_t integer = 0;
    std::string text;                // String: the decoded text; Identifier: the name
    std::vector<std::string> items;  // Set: the member names
};

struct Property {
    std::string name;  // may be dotted: "Font.Height"
    PropertyValue value;
    int line = 0;
};

struct ObjectDescription {
    std::string name;
    std::string class_name;
    std::vector<Property> properties;
    std::vector<ObjectDescription> children;
    int line = 0;
};

// Reads exactly one top-level object. Raises EParserError with the line and what was expected.
ObjectDescription parse_form_description(std::string_view text);

}  // namespace forms
