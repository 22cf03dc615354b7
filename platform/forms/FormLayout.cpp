#include "platform/forms/FormLayout.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string_view>

#include "platform/forms/Forms.h"

namespace forms {
namespace {

using Kind = PropertyValue::Kind;

[[noreturn]] void fail(int line, const std::string& what) { raise_parser_error(line, what); }

const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::Integer: return "a number";
        case Kind::String: return "a string";
        case Kind::Identifier: return "a name";
        case Kind::Set: return "a set";
    }
    return "a value";
}

void require_kind(const Property& p, Kind kind) {
    if (p.value.kind != kind) {
        fail(p.line, "property " + p.name + " takes " + kind_name(kind) + ", not " + kind_name(p.value.kind));
    }
}

int integer_in(const Property& p, std::int64_t low, std::int64_t high) {
    require_kind(p, Kind::Integer);
    if (p.value.integer < low || p.value.integer > high) {
        fail(p.line, "property " + p.name + " = " + std::to_string(p.value.integer) + " is out of range " +
                         std::to_string(low) + ".." + std::to_string(high));
    }
    return static_cast<int>(p.value.integer);
}

// Positions and sizes as the classic window system keeps them: 16-bit.
int coordinate(const Property& p) { return integer_in(p, -32768, 32767); }
int extent(const Property& p) { return integer_in(p, 0, 32767); }

std::string text(const Property& p) {
    require_kind(p, Kind::String);
    return p.value.text;
}

void check_boolean(const Property& p) {
    require_kind(p, Kind::Identifier);
    if (p.value.text != "True" && p.value.text != "False") {
        fail(p.line, "property " + p.name + " takes True or False, not " + p.value.text);
    }
}

// A colour by name, or as the number the description stores ($00BBGGRR).
std::uint32_t color(const Property& p) {
    static const std::map<std::string, std::uint32_t, std::less<>> named{
        {"clBtnFace", kButtonFace},       {"clWindowText", rgb(0, 0, 0)}, {"clWindow", rgb(255, 255, 255)},
        {"clBtnText", rgb(0, 0, 0)},      {"clBlack", rgb(0, 0, 0)},      {"clWhite", rgb(255, 255, 255)},
        {"clSilver", rgb(192, 192, 192)}, {"clGray", rgb(128, 128, 128)},
    };
    if (p.value.kind == Kind::Identifier) {
        const auto it = named.find(p.value.text);
        if (it == named.end()) fail(p.line, "unknown colour " + p.value.text + " in property " + p.name);
        return it->second;
    }
    const auto bgr = static_cast<std::uint32_t>(integer_in(p, 0, 0xFFFFFF));
    return rgb(bgr & 0xFF, (bgr >> 8) & 0xFF, bgr >> 16);
}

// Checked only: the font standing in for the family has one character set.
void check_charset(const Property& p) {
    static const std::set<std::string, std::less<>> named{
        "ANSI_CHARSET", "DEFAULT_CHARSET", "SYMBOL_CHARSET", "RUSSIAN_CHARSET", "EASTEUROPE_CHARSET", "OEM_CHARSET",
    };
    if (p.value.kind == Kind::Integer) {
        integer_in(p, 0, 255);
        return;
    }
    require_kind(p, Kind::Identifier);
    if (!named.contains(p.value.text)) fail(p.line, "unknown character set " + p.value.text);
}

void font_property(FontLayout& font, const Property& p) {
    if (p.name == "Font.Charset") {
        check_charset(p);
    } else if (p.name == "Font.Color") {
        font.color = color(p);
    } else if (p.name == "Font.Height") {
        font.height = integer_in(p, -1000, 1000);
    } else if (p.name == "Font.Name") {
        font.name = text(p);
    } else if (p.name == "Font.Style") {
        // Checked only: the window's text is drawn in the regular face.
        static const std::set<std::string, std::less<>> styles{"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};
        require_kind(p, Kind::Set);
        for (const std::string& item : p.value.items) {
            if (!styles.contains(item)) fail(p.line, "unknown font style " + item);
        }
    } else {
        fail(p.line, "unknown property " + p.name);
    }
}

void reject_repeats(const ObjectDescription& object) {
    std::set<std::string, std::less<>> seen;
    for (const Property& p : object.properties) {
        if (!seen.insert(p.name).second) fail(p.line, "property " + p.name + " is set twice");
    }
}

template <class Member>
const Member* find_named(const std::vector<Member>& members, std::string_view name) {
    const auto it = std::find_if(members.begin(), members.end(), [name](const Member& m) { return m.name == name; });
    return it == members.end() ? nullptr : &*it;
}

ButtonLayout read_button(const ObjectDescription& object, const PublishedField& field, const ClassInfo& members) {
    ButtonLayout button;
    button.name = object.name;
    button.field = &field;
    for (const Property& p : object.properties) {
        if (p.name == "Left") button.left = coordinate(p);
        else if (p.name == "Top") button.top = coordinate(p);
        else if (p.name == "Width") button.width = extent(p);
        else if (p.name == "Height") button.height = extent(p);
        else if (p.name == "Caption") button.caption = text(p);
        else if (p.name == "TabOrder") button.tab_order = integer_in(p, 0, 32767);
        else if (p.name == "OnClick") {
            require_kind(p, Kind::Identifier);
            button.on_click = find_named(members.methods, p.value.text);
            if (button.on_click == nullptr) {
                fail(p.line,
                     "method " + p.value.text + " is not a published method of " + std::string(members.class_name));
            }
        } else {
            fail(p.line, "unknown property " + p.name + " of " + object.class_name);
        }
    }
    return button;
}

}  // namespace

FormLayout read_form_layout(const ObjectDescription& root, const ClassInfo& members) {
    if (root.class_name != members.class_name) {
        fail(root.line, "class " + root.class_name + " found where " + std::string(members.class_name) + " is created");
    }
    FormLayout form;
    form.name = root.name;
    reject_repeats(root);
    for (const Property& p : root.properties) {
        if (p.name == "Left") form.left = coordinate(p);
        else if (p.name == "Top") form.top = coordinate(p);
        else if (p.name == "Width") form.width = extent(p);
        else if (p.name == "Height") form.height = extent(p);
        else if (p.name == "Caption") form.caption = text(p);
        else if (p.name == "Color") form.color = color(p);
        else if (p.name.starts_with("Font.")) font_property(form.font, p);
        else if (p.name == "OldCreateOrder") check_boolean(p);  // components are created in one order here
        else if (p.name == "PixelsPerInch") form.pixels_per_inch = integer_in(p, 1, 10000);
        else if (p.name == "TextHeight") integer_in(p, 0, 10000);  // the font's own metrics place the text
        else fail(p.line, "unknown property " + p.name + " of " + root.class_name);
    }

    std::set<std::string, std::less<>> bound;
    for (const ObjectDescription& child : root.children) {
        if (child.class_name != TButton::ClassName()) fail(child.line, "unknown class " + child.class_name);
        if (!child.children.empty()) fail(child.children.front().line, child.class_name + " holds no objects");
        const PublishedField* field = find_named(members.fields, child.name);
        if (field == nullptr) {
            fail(child.line,
                 "object " + child.name + " is not a published field of " + std::string(members.class_name));
        }
        if (field->class_name != child.class_name) {
            fail(child.line, "object " + child.name + " is a " + child.class_name + " but the field is a " +
                                 std::string(field->class_name));
        }
        if (!bound.insert(child.name).second) fail(child.line, "object " + child.name + " appears twice");
        reject_repeats(child);
        form.buttons.push_back(read_button(child, *field, members));
    }
    for (const PublishedField& field : members.fields) {
        if (bound.count(field.name) == 0) {
            fail(root.line, "published field " + std::string(field.name) + " has no object in the description");
        }
    }
    return form;
}

FormLayout scaled_layout(const FormLayout& layout, int screen_pixels_per_inch) {
    FormLayout out = layout;
    const int designed = layout.pixels_per_inch;
    if (screen_pixels_per_inch <= 0 || designed <= 0 || screen_pixels_per_inch == designed) return out;
    const auto scale = [&](int v) { return scale_pixels(v, screen_pixels_per_inch, designed); };
    out.width = scale(layout.width);
    out.height = scale(layout.height);
    out.font.height = scale(layout.font.height);
    out.pixels_per_inch = screen_pixels_per_inch;
    for (ButtonLayout& b : out.buttons) {
        b.left = scale(b.left);
        b.top = scale(b.top);
        b.width = scale(b.width);
        b.height = scale(b.height);
    }
    return out;
}

}  // namespace forms
