#pragma once
// The program relies on this to paint the composed picture onto Form1's client area (Form1->Canvas()).

#include "platform/graphics/Graphics.h"

class TForm;

namespace forms {

// Paints pictures straight onto its form's window, outside any paint handler: what it paints stays
// until the window is next exposed. Has no pixel surface, so its Handle is null.
class WindowCanvas final : public TCanvas {
public:
    explicit WindowCanvas(TForm& form) : form_(form) {}

    HDC Handle() override { return nullptr; }
    // Only the part that falls inside the client area is converted and painted, and none of it where
    // the form's buttons lie: they stay above the picture, as child windows would.
    void Draw(int x, int y, TBitmap* picture) override;

private:
    TForm& form_;
};

}  // namespace forms
