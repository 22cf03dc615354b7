#include "platform/forms/Style.h"

#include <FL/Fl.H>

#include <fontconfig/fontconfig.h>

#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>

#include "platform/forms/ClassicLook.h"
#include "platform/forms/x11/XServer.h"

namespace forms::style {
namespace {

constexpr const char* kFallbackFamily = "Liberation Sans";
// The dialog font's height at the density the classic look was made at.
constexpr int kClassicFontSize = 11;

// Whether fontconfig's best match for `family` is that family, not a substitute for it.
bool fontconfig_has(const std::string& family) {
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    bool found = false;
    if (match != nullptr) {
        FcChar8* name = nullptr;
        for (int i = 0; !found && FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
            found = strcasecmp(reinterpret_cast<const char*>(name), family.c_str()) == 0;
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return found;
}

// FLTK keeps the pointers it is given, so the names live here for the program's lifetime.
std::deque<std::string>& font_names() {
    static std::deque<std::string> names;
    return names;
}
std::map<std::string, Fl_Font>& font_slots() {
    static std::map<std::string, Fl_Font> slots;
    return slots;
}

// 11-pixel text without antialiasing, fully hinted, is closest to the classic look. The system's
// configuration turns antialiasing on for every pattern, so this is said for the rendered font, which
// comes after it; it holds for this process only.
void crisp_text() {
    static constexpr const char* kRule =
        "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig>"
        "<match target=\"font\">"
        "<edit name=\"antialias\" mode=\"assign\"><bool>false</bool></edit>"
        "<edit name=\"hinting\" mode=\"assign\"><bool>true</bool></edit>"
        "<edit name=\"hintstyle\" mode=\"assign\"><const>hintfull</const></edit>"
        "</match></fontconfig>";
    if (FcInit() == FcTrue) {
        FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(kRule), FcFalse);
    }
}

}  // namespace

void apply() {
    x11::open_connection();
    crisp_text();
    Fl::scheme("base");
    Fl::background(red_of(kButtonFace), green_of(kButtonFace), blue_of(kButtonFace));
}

Fl_Font font_for(const std::string& family) {
    const std::string chosen = fontconfig_has(family) ? family : kFallbackFamily;
    auto& slots = font_slots();
    if (const auto it = slots.find(chosen); it != slots.end()) return it->second;
    const auto slot = static_cast<Fl_Font>(FL_FREE_FONT + static_cast<int>(slots.size()));
    // The leading space asks FLTK for the regular face.
    font_names().push_back(" " + chosen);
    Fl::set_font(slot, font_names().back().c_str());
    slots.emplace(chosen, slot);
    return slot;
}

Fl_Font font() {
    static const Fl_Font dialog = font_for("MS Sans Serif");
    return dialog;
}

Fl_Font caption_font() {
    // Window managers draw titles in the desktop's sans-serif, bold; fontconfig resolves the alias.
    static const Fl_Font caption = [] {
        const auto slot = static_cast<Fl_Font>(FL_FREE_FONT + static_cast<int>(font_slots().size()));
        font_slots().emplace("sans-serif, bold", slot);  // not a family font_for() can be asked for
        Fl::set_font(slot, "Bsans");
        return slot;
    }();
    return caption;
}

int screen_pixels_per_inch() {
    const auto setting = x11::resource("Xft", "dpi");
    if (!setting) return kDesignedPixelsPerInch;
    const std::string dpi(*setting);
    char* end = nullptr;
    const double value = std::strtod(dpi.c_str(), &end);
    // Anything outside what screens have is a typing error, not a density.
    if (end == dpi.c_str() || !(value >= 24.0 && value <= 960.0)) return kDesignedPixelsPerInch;
    return static_cast<int>(std::lround(value));
}

int scaled(int designed_pixels) {
    return scale_pixels(designed_pixels, screen_pixels_per_inch(), kDesignedPixelsPerInch);
}

int font_size() { return std::max(1, scaled(kClassicFontSize)); }

Fl_Color face_color() { return to_fl_color(kButtonFace); }

Fl_Color to_fl_color(std::uint32_t rgb) { return fl_rgb_color(red_of(rgb), green_of(rgb), blue_of(rgb)); }

}  // namespace forms::style
