// keyblend_window_facts DESCRIPTION OUTPUT.cpp: reads the main window's form description with the
// program's own reader and writes program_window() (ProgramWindow.h) for the X driver, so that the
// tools and the window tests never restate what the description says.

#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/forms/FormDescription.h"
#include "platform/forms/FormLayout.h"

namespace {

// Every object the description creates is taken as a published field of its form, and every handler it
// names as a published method: the binding needs the form's class, every other check is the program's.
forms::ClassInfo members_named_in(const forms::ObjectDescription& root) {
    forms::ClassInfo members{root.class_name, {}, {}};
    for (const forms::ObjectDescription& child : root.children) {
        members.fields.push_back({child.name, child.class_name, [](TForm&, TComponent&) {}});
        for (const forms::Property& p : child.properties) {
            if (p.name == "OnClick") members.methods.push_back({p.value.text, [](TForm&, TObject*) {}});
        }
    }
    return members;
}

// A C++ string literal: bytes outside printable ASCII as octal escapes.
std::string literal(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
            out += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
            out += escaped;
        }
    }
    return out + "\"";
}

std::string rect(int x, int y, int w, int h) {
    return "{" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(w) + ", " + std::to_string(h) +
           "}";
}

std::string facts(const std::string& description_path) {
    std::ifstream file(description_path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + description_path);
    std::ostringstream read;
    read << file.rdbuf();
    const std::string text = read.str();
    const forms::ObjectDescription root = forms::parse_form_description(text);
    const forms::ClassInfo members = members_named_in(root);
    // As the program lays it out on the driver's Xvfb, whose density is the designed one.
    const forms::FormLayout layout =
        forms::scaled_layout(forms::read_form_layout(root, members), forms::kDesignedPixelsPerInch);
    const forms::ButtonLayout* button = nullptr;
    for (const forms::ButtonLayout& b : layout.buttons) {
        if (b.name == "Button1") button = &b;
    }
    if (button == nullptr) throw std::runtime_error(description_path + " has no Button1");

    std::ostringstream out;
    out << "// Written by keyblend_window_facts from " << description_path << "; do not edit.\n"
        << "#include \"tools/xdriver/ProgramWindow.h\"\n\n"
        << "namespace xdriver {\n\n"
        << "const ProgramWindow& program_window() {\n"
        << "    static const ProgramWindow window{" << literal(layout.caption) << ", {" << layout.left << ", "
        << layout.top << "}, " << rect(0, 0, layout.width, layout.height) << ",\n"
        << "                                      " << rect(button->left, button->top, button->width, button->height)
        << ", 0x" << std::hex << layout.color << std::dec << "};\n"
        << "    return window;\n"
        << "}\n\n"
        << "}  // namespace xdriver\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: keyblend_window_facts DESCRIPTION OUTPUT.cpp\n");
        return 2;
    }
    try {
        const std::string written = facts(argv[1]);
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out << written;
        if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + argv[2]);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "keyblend_window_facts: %s\n", e.what());
        return 1;
    }
}
