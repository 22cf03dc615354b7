#include "platform/forms/FormLayout.h"

#include <algorithm>
#include <set>
#include <string_view>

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

// A colour by the name the description uses, or as the number it stores ($00BBGGRR).
std::uint32_t color(const Property& p) {
    if (p.value.kind == Kind::Identifier) {
        if (p.value.text == "clBtnFace") return kButtonFace;
        if (p.value.text == "clWindowText") return rgb(0, 0, 0);
        fail(p.line, "unknown colour " + p.value.text + " in property " + p.name);
    }
    const auto bgr = static_cast<std::uint32_t>(integer_in(p, 0, 0xFFFFFF));
    return rgb(bgr & 0xFF, (bgr >> 8) & 0xFF, bgr >> 16);
}

// Written by the designer and meaningless here: the font standing in for the family has one character
// set and the regular face, components are created in one order, and the font's own metrics place text.
bool ignored(std::string_view name) {
    return name == "Font.Charset" || name == "Font.Style" || name == "OldCreateOrder" || name == "TextHeight";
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
        else if (p.name == "Font.Color") form.font.color = color(p);
        else if (p.name == "Font.Height") form.font.height = integer_in(p, -1000, 1000);
        else if (p.name == "Font.Name") form.font.name = text(p);
        else if (p.name == "PixelsPerInch") form.pixels_per_inch = integer_in(p, 1, 10000);
        else if (!ignored(p.name)) fail(p.line, "unknown property " + p.name + " of " + root.class_name);
    }

    std::set<std::string, std::less<>> bound;
    for (const ObjectDescription& child : root.children) {
        if (child.class_name != kButtonClassName) fail(child.line, "unknown class " + child.class_name);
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
