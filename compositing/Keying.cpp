/*
 * Applies the row keying to a whole picture, whose rows must already hold 32-bit words for the
 * cast.
 */
#include "compositing/Keying.h"

void key_overlay(TBitmap& overlay) {
    const int width = overlay.Width();
    const int height = overlay.Height();
    if (width <= 0) return;  // rows without pixels: nothing to key
    for (int y = 0; y < height; ++y) {
        key_overlay_row(static_cast<std::uint32_t*>(overlay.ScanLine(y)), width);
    }
}
