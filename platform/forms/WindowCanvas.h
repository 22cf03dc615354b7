#pragma once
// The program relies on this to paint the composed picture onto Form1's client area (Form1->Canvas()).

#include <cstdint>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Rect.h"

class Fl_Window;

namespace forms {

// Paints pictures straight onto a form's window, outside any paint handler: what it paints stays
// until the window is next exposed. Has no pixel surface, so its Handle is null.
class WindowCanvas final : public TCanvas {
public:
    // The window painted on, once the form has one; until then Draw paints nothing.
    void attach(Fl_Window* window) { window_ = window; }

    HDC Handle() override { return nullptr; }
    // Only the part that falls inside the client area is converted and painted, and none of it where
    // the form's buttons lie: they stay above the picture, as child windows would.
    void Draw(int x, int y, TBitmap* picture) override;

private:
    Fl_Window* window_ = nullptr;
};

// One piece of what Draw hands the display: where it goes in the client area, and the rows of the
// picture it shows, each from the piece's first column (B,G,R,A).
struct PaintPiece {
    graphics::Rect area;
    std::vector<const std::uint8_t*> rows;

    // `w` pixels of the piece's line `y`, from its column `x`, as the R,G,B the display takes.
    void rgb_line(int x, int y, int w, std::uint8_t* out) const;
};

// The pieces Draw paints for `picture` with its top-left corner at x,y on a client area of `width` x
// `height` under `controls`: clipped first, so nothing outside the area is converted, and around the
// controls. Worked out without a display.
std::vector<PaintPiece> paint_pieces(TBitmap& picture, int x, int y, int width, int height,
                                     const std::vector<graphics::Rect>& controls);

}  // namespace forms
