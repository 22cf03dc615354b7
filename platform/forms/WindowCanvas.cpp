#include "platform/forms/WindowCanvas.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <cstdint>
#include <vector>

#include "platform/forms/Forms.h"
#include "platform/graphics/PixelLines.h"
#include "platform/graphics/Rect.h"

namespace forms {
namespace {

// The rows of one piece of a picture, handed to FLTK one R,G,B line at a time.
struct PieceRows {
    std::vector<const std::uint8_t*> rows;  // of the piece's first column
    static void line(void* data, int x, int y, int w, uchar* out) {
        const auto& self = *static_cast<const PieceRows*>(data);
        graphics::bgra_to_rgb(self.rows[static_cast<std::size_t>(y)] + 4 * static_cast<std::size_t>(x), out,
                              static_cast<std::size_t>(w));
    }
};

// Where the window's controls lie: the picture is painted around them.
std::vector<graphics::Rect> controls_of(const Fl_Window& window) {
    std::vector<graphics::Rect> controls;
    for (int i = 0; i < window.children(); ++i) {
        const Fl_Widget& c = *window.child(i);
        if (c.visible()) controls.push_back({c.x(), c.y(), c.w(), c.h()});
    }
    return controls;
}

}  // namespace

void WindowCanvas::Draw(int x, int y, TBitmap* picture) {
    Fl_Window* window = form_.window();
    if (picture == nullptr || window == nullptr || !window->shown()) return;
    // Clipped first: nothing outside the client area is converted. The controls stay above the
    // picture because it never touches them, not even for an instant.
    const graphics::Rect shown =
        graphics::intersection({x, y, picture->Width(), picture->Height()}, {0, 0, window->w(), window->h()});
    window->make_current();
    for (const graphics::Rect& piece : graphics::outside(shown, controls_of(*window))) {
        PieceRows visible;
        visible.rows.reserve(static_cast<std::size_t>(piece.h));
        for (std::int64_t row = piece.y; row < piece.bottom(); ++row) {
            const auto* line = static_cast<const std::uint8_t*>(picture->ScanLine(static_cast<int>(row - y)));
            visible.rows.push_back(line + 4 * static_cast<std::size_t>(piece.x - x));
        }
        fl_draw_image(&PieceRows::line, &visible, static_cast<int>(piece.x), static_cast<int>(piece.y),
                      static_cast<int>(piece.w), static_cast<int>(piece.h), 3);
    }
    Fl::flush();
}

}  // namespace forms
