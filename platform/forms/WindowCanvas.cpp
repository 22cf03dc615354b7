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

// The visible rows of a picture, handed to FLTK one R,G,B line at a time.
struct VisibleRows {
    std::vector<const std::uint8_t*> rows;
    std::int64_t first_column = 0;

    static void line(void* data, int x, int y, int w, uchar* out) {
        const auto& self = *static_cast<const VisibleRows*>(data);
        const std::uint8_t* in =
            self.rows[static_cast<std::size_t>(y)] + 4 * static_cast<std::size_t>(self.first_column + x);
        graphics::bgra_to_rgb(in, out, static_cast<std::size_t>(w));
    }
};

}  // namespace

void WindowCanvas::Draw(int x, int y, TBitmap* picture) {
    Fl_Window* window = form_.window();
    if (picture == nullptr || window == nullptr || !window->shown()) return;
    // Clipped first: nothing outside the client area is converted.
    const graphics::Rect shown =
        graphics::intersection({x, y, picture->Width(), picture->Height()}, {0, 0, window->w(), window->h()});
    if (shown.empty()) return;

    VisibleRows visible;
    visible.first_column = shown.x - x;
    visible.rows.reserve(static_cast<std::size_t>(shown.h));
    for (std::int64_t row = shown.y; row < shown.bottom(); ++row) {
        visible.rows.push_back(static_cast<const std::uint8_t*>(picture->ScanLine(static_cast<int>(row - y))));
    }
    window->make_current();
    fl_draw_image(&VisibleRows::line, &visible, static_cast<int>(shown.x), static_cast<int>(shown.y),
                  static_cast<int>(shown.w), static_cast<int>(shown.h), 3);
    // The buttons stay above the picture.
    for (int i = 0; i < window->children(); ++i) window->child(i)->redraw();
    Fl::flush();
}

}  // namespace forms
