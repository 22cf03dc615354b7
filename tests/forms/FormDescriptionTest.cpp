// The form description: the program's own TFORM1 read as the window layer reads it, and broken
// descriptions refused with a message that names the line and the fault.

#include <gtest/gtest.h>

#include <string>

#include "platform/forms/FormDescription.h"
#include "platform/forms/FormLayout.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Resources.h"

namespace {

// A form class shaped like the program's main window, to bind against.
class TTestForm : public TForm {
public:
    TButton* Button1 = nullptr;
    int clicks = 0;
    TObject* last_sender = nullptr;
    void Button1Click(TObject* Sender) {
        ++clicks;
        last_sender = Sender;
    }
};

const forms::ClassInfo& test_members() {
    static const forms::ClassInfo members{
        "TForm1",
        {forms::published_field<&TTestForm::Button1>("Button1")},
        {forms::published_method<&TTestForm::Button1Click>("Button1Click")},
    };
    return members;
}

std::string tform1() {
    const auto bytes = forms::find_resource("TFORM1");
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST(FormDescription, TheProgramsDescriptionGivesTheMainWindowAndItsButton) {
    const forms::FormLayout form = forms::read_form_layout(forms::parse_form_description(tform1()), test_members());
    EXPECT_EQ(form.name, "Form1");
    EXPECT_EQ(form.left, 133);
    EXPECT_EQ(form.top, 164);
    EXPECT_EQ(form.width, 696);
    EXPECT_EQ(form.height, 480);
    EXPECT_EQ(form.caption, "Form1");
    EXPECT_EQ(form.color, forms::rgb(212, 208, 200));
    EXPECT_EQ(form.font.name, "MS Sans Serif");
    EXPECT_EQ(form.font.height, -11);
    EXPECT_EQ(form.font.color, 0u);
    EXPECT_EQ(form.pixels_per_inch, 96);
    ASSERT_EQ(form.buttons.size(), 1u);
    const forms::ButtonLayout& button = form.buttons[0];
    EXPECT_EQ(button.name, "Button1");
    EXPECT_EQ(button.left, 212);
    EXPECT_EQ(button.top, 178);
    EXPECT_EQ(button.width, 75);
    EXPECT_EQ(button.height, 25);
    EXPECT_EQ(button.caption, "Button1");
    EXPECT_EQ(button.tab_order, 0);
    ASSERT_NE(button.field, nullptr);
    EXPECT_EQ(button.field->name, "Button1");
    ASSERT_NE(button.on_click, nullptr);
    EXPECT_EQ(button.on_click->name, "Button1Click");
}

// Designed at 96 pixels per inch: at other densities sizes, the button's place and the font scale,
// rounded half away from zero; the window's position does not.
TEST(FormDescription, LayoutScalesWithThePixelDensity) {
    const forms::FormLayout designed = forms::read_form_layout(forms::parse_form_description(tform1()), test_members());
    const struct {
        int ppi;
        int width, height, font_height, left, top, button_width, button_height;
    } cases[] = {
        {96, 696, 480, -11, 212, 178, 75, 25},
        {120, 870, 600, -14, 265, 223, 94, 31},
        {144, 1044, 720, -17, 318, 267, 113, 38},
        {72, 522, 360, -8, 159, 134, 56, 19},
    };
    for (const auto& c : cases) {
        const forms::FormLayout l = forms::scaled_layout(designed, c.ppi);
        SCOPED_TRACE(c.ppi);
        EXPECT_EQ(l.left, 133);
        EXPECT_EQ(l.top, 164);
        EXPECT_EQ(l.width, c.width);
        EXPECT_EQ(l.height, c.height);
        EXPECT_EQ(l.font.height, c.font_height);
        EXPECT_EQ(l.buttons[0].left, c.left);
        EXPECT_EQ(l.buttons[0].top, c.top);
        EXPECT_EQ(l.buttons[0].width, c.button_width);
        EXPECT_EQ(l.buttons[0].height, c.button_height);
    }
}

// Loading creates the button, binds the published field to it and its click to the handler.
TEST(FormDescription, LoadingBindsTheButtonAndItsClickByName) {
    TTestForm form;
    form.LoadFromDescription(tform1(), test_members());
    EXPECT_EQ(form.Name, "Form1");
    ASSERT_NE(form.Button1, nullptr);
    EXPECT_EQ(form.Button1->Name, "Button1");
    form.Button1->Click();
    EXPECT_EQ(form.clicks, 1);
    EXPECT_EQ(form.last_sender, form.Button1);
}

TEST(FormDescription, ValuesInEveryWrittenForm) {
    const auto root = forms::parse_form_description(
        "object A: TA\n"
        "  S = 'it''s '#1054#1073' ok'#13#10\n"
        "  N = -42\n"
        "  H = $00FF10\n"
        "  E = []\n"
        "  F = [fsBold, fsItalic]\n"
        "  I = clBtnFace\n"
        "end\n");
    ASSERT_EQ(root.properties.size(), 6u);
    EXPECT_EQ(root.properties[0].value.text, "it's Об ok\r\n");
    EXPECT_EQ(root.properties[1].value.integer, -42);
    EXPECT_EQ(root.properties[2].value.integer, 0xFF10);
    EXPECT_TRUE(root.properties[3].value.items.empty());
    EXPECT_EQ(root.properties[4].value.items, (std::vector<std::string>{"fsBold", "fsItalic"}));
    EXPECT_EQ(root.properties[5].value.kind, forms::PropertyValue::Kind::Identifier);
    EXPECT_EQ(root.properties[5].line, 7);
}

struct Broken {
    const char* what;
    std::string description;
    std::string message;
};

void PrintTo(const Broken& broken, std::ostream* out) { *out << broken.what; }

// The program's description with one line replaced, or a text of its own when `from` is empty.
std::string with_line(const std::string& from, const std::string& to) {
    std::string text = tform1();
    const auto at = text.find(from);
    if (at == std::string::npos) throw std::logic_error("no line " + from);
    return text.replace(at, from.size(), to);
}

class BrokenDescription : public ::testing::TestWithParam<Broken> {};

TEST_P(BrokenDescription, IsRefusedWithAClearMessage) {
    try {
        TTestForm form;
        form.LoadFromDescription(GetParam().description, test_members());
        FAIL() << "accepted";
    } catch (const EParserError& e) {
        EXPECT_EQ(e.Message(), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    FormDescription, BrokenDescription,
    ::testing::Values(
        Broken{"UnknownProperty", with_line("  TextHeight = 13", "  Scaled = False"),
               "Line 15: unknown property Scaled of TForm1"},
        Broken{"UnknownButtonProperty", with_line("    TabOrder = 0", "    Default = True"),
               "Line 22: unknown property Default of TButton"},
        Broken{"UnknownClass", with_line("object Button1: TButton", "object Button1: TCheckBox"),
               "Line 16: unknown class TCheckBox"},
        Broken{"UnknownObject", with_line("object Button1: TButton", "object Button2: TButton"),
               "Line 16: object Button2 is not a published field of TForm1"},
        Broken{"UnknownMethod", with_line("OnClick = Button1Click", "OnClick = Button2Click"),
               "Line 23: method Button2Click is not a published method of TForm1"},
        Broken{"WrongFormClass", with_line("object Form1: TForm1", "object Form1: TForm2"),
               "Line 1: class TForm2 found where TForm1 is created"},
        Broken{"UnknownColour", with_line("Color = clBtnFace", "Color = clMauve"),
               "Line 7: unknown colour clMauve in property Color"},
        Broken{"ColourBeyondTwentyFourBits", with_line("Color = clBtnFace", "Color = $01000000"),
               "Line 7: property Color = 16777216 is out of range 0..16777215"},
        Broken{"WrongKind", with_line("Caption = 'Form1'", "Caption = 7"),
               "Line 6: property Caption takes a string, not a number"},
        Broken{"OutOfRange", with_line("Width = 696", "Width = 99999"),
               "Line 4: property Width = 99999 is out of range 0..32767"},
        Broken{"SetTwice", with_line("  Top = 164", "  Left = 164"), "Line 3: property Left is set twice"},
        Broken{"TextAfterTheEnd", with_line("object Button1: TButton", "object Button1: TButton\n  end\nend\n//"),
               "Line 19: end of text expected after the last 'end'"},
        Broken{"NoEnd", "object Form1: TForm1\n  Left = 1\n", "Line 3: 'end' expected before the end of the text"},
        Broken{"NoObject", "Left = 1\n", "Line 1: 'object' expected"},
        Broken{"NoColon", "object Form1 TForm1\nend\n", "Line 1: ':' expected after the object name"},
        Broken{"NoValue", "object Form1: TForm1\n  Left =\nend\n", "Line 2: value expected"},
        Broken{"UnterminatedString", "object Form1: TForm1\n  Caption = 'Form1\nend\n", "Line 2: unterminated string"},
        Broken{"HugeNumber", "object Form1: TForm1\n  Left = 99999999999999999999\nend\n",
               "Line 2: number out of range"},
        Broken{"BadCharacterCode", "object Form1: TForm1\n  Caption = #55296\nend\n",
               "Line 2: character code out of range"},
        Broken{"TrailingJunk", "object Form1: TForm1\n  Left = 1 2\nend\n",
               "Line 2: end of line expected after the value"},
        Broken{"DeepNesting",
               [] {
                   std::string text;
                   for (int i = 0; i < 40; ++i) text += "object A: TA\n";
                   return text;
               }(),
               "Line 17: objects nested too deeply"},
        Broken{"EmptyText", "", "Line 1: 'object' expected"}),
    [](const ::testing::TestParamInfo<Broken>& param) { return std::string(param.param.what); });

// Colours may be written as the number the description stores ($00BBGGRR), character sets as their
// numbers (204: Cyrillic).
TEST(FormDescription, ColoursAndCharacterSetsMayBeNumbers) {
    std::string text = with_line("Color = clBtnFace", "Color = $00102030");
    text.replace(text.find("Font.Color = clWindowText"), 25, "Font.Color = $000000FF");
    text.replace(text.find("Font.Charset = DEFAULT_CHARSET"), 30, "Font.Charset = 204");
    const forms::FormLayout form = forms::read_form_layout(forms::parse_form_description(text), test_members());
    EXPECT_EQ(form.color, forms::rgb(0x30, 0x20, 0x10));
    EXPECT_EQ(form.font.color, forms::rgb(0xFF, 0, 0));
}

// The button has to exist for the published field: a description without it is refused, since the
// form's code would otherwise meet a null button.
TEST(FormDescription, APublishedFieldWithoutItsObjectIsRefused) {
    const std::string text = "object Form1: TForm1\n  Caption = 'x'\nend\n";
    try {
        forms::read_form_layout(forms::parse_form_description(text), test_members());
        FAIL() << "accepted";
    } catch (const EParserError& e) {
        EXPECT_EQ(e.Message(), "Line 1: published field Button1 has no object in the description");
    }
}

}  // namespace
