#include "platform/forms/WindowCanvas.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include "platform/graphics/PixelLines.h"

namespace forms {
namespace {

// Where the window's controls lie: the picture is painted around them.
std::vector<graphics::Rect> controls_of(const Fl_Window& window) {
    std::vector<graphics::Rect> controls;
    for (int i = 0; i < window.children(); ++i) {
        const Fl_Widget& c = *window.child(i);
        if (c.visible()) controls.push_back({c.x(), c.y(), c.w(), c.h()});
    }
    return controls;
}

// FLTK asks for a piece one R,G,B line at a time.
void piece_line(void* piece, int x, int y, int w, uchar* out) {
    static_cast<const PaintPiece*>(piece)->rgb_line(x, y, w, out);
}

}  // namespace

void PaintPiece::rgb_line(int x, int y, int w, std::uint8_t* out) const {
    graphics::bgra_to_rgb(rows[static_cast<std::size_t>(y)] + 4 * static_cast<std::size_t>(x), out,
                          static_cast<std::size_t>(w));
}

std::vector<PaintPiece> paint_pieces(TBitmap& picture, int x, int y, int width, int height,
                                     const std::vector<graphics::Rect>& controls) {
    const graphics::Rect shown =
        graphics::intersection({x, y, picture.Width(), picture.Height()}, {0, 0, width, height});
    std::vector<PaintPiece> pieces;
    for (const graphics::Rect& area : graphics::outside(shown, controls)) {
        PaintPiece& piece = pieces.emplace_back();
        piece.area = area;
        piece.rows.reserve(static_cast<std::size_t>(area.h));
        for (std::int64_t row = area.y; row < area.bottom(); ++row) {
            const auto* line = static_cast<const std::uint8_t*>(picture.ScanLine(static_cast<int>(row - y)));
            piece.rows.push_back(line + 4 * static_cast<std::size_t>(area.x - x));
        }
    }
    return pieces;
}

void WindowCanvas::Draw(int x, int y, TBitmap* picture) {
    Fl_Window* window = window_;
    if (picture == nullptr || window == nullptr || !window->shown()) return;
    // The controls stay above the picture because it never touches them, not even for an instant.
    std::vector<PaintPiece> pieces = paint_pieces(*picture, x, y, window->w(), window->h(), controls_of(*window));
    window->make_current();
    for (PaintPiece& piece : pieces) {
        fl_draw_image(piece_line, &piece, static_cast<int>(piece.area.x), static_cast<int>(piece.area.y),
                      static_cast<int>(piece.area.w), static_cast<int>(piece.area.h), 3);
    }
    Fl::flush();
}

}  // namespace forms
