#include "platform/forms/ApplicationIcon.h"

#include <FL/Fl_RGB_Image.H>

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "platform/forms/Resources.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/PixelLines.h"

namespace forms {
namespace {

// Larger than any icon a window manager shows; a bigger picture is no icon of ours.
constexpr int kMaxIconSide = 256;

struct DecodedIcon {
    std::vector<std::uint8_t> rgb;  // the image's pixels, which FLTK does not copy
    std::unique_ptr<Fl_RGB_Image> image;
};

// The icon takes the same road as every picture: the BMP reader, then R,G,B lines (opaque).
DecodedIcon decode_icon() {
    DecodedIcon icon;
    TBitmap bitmap;
    bitmap.LoadFromMemory(find_resource("MAINICON"));
    const int w = bitmap.Width(), h = bitmap.Height();
    if (w <= 0 || h <= 0 || w > kMaxIconSide || h > kMaxIconSide) return icon;
    bitmap.SetPixelFormat(pf32bit);
    const auto line_bytes = static_cast<std::size_t>(w) * 3;
    icon.rgb.resize(line_bytes * static_cast<std::size_t>(h));
    for (int row = 0; row < h; ++row) {
        graphics::bgra_to_rgb(static_cast<const std::uint8_t*>(bitmap.ScanLine(row)),
                              icon.rgb.data() + static_cast<std::size_t>(row) * line_bytes,
                              static_cast<std::size_t>(w));
    }
    icon.image = std::make_unique<Fl_RGB_Image>(icon.rgb.data(), w, h, 3);
    return icon;
}

DecodedIcon decode_icon_or_none() {
    try {
        return decode_icon();
    } catch (const std::exception&) {
        return {};  // nothing to show the user: the window simply has no icon
    }
}

}  // namespace

const Fl_RGB_Image* application_icon() {
    static const DecodedIcon icon = decode_icon_or_none();
    return icon.image.get();
}

}  // namespace forms
