#pragma once
// The program relies on this to scale its window and its boxes to the display's pixel density.

#include <algorithm>

namespace forms {

// The density the form description and the boxes' proportions were made at.
inline constexpr int kDesignedPixelsPerInch = 96;

// `pixels` designed at `designed` pixels per inch, shown at `shown`: in proportion, rounded to the
// nearest pixel (halves away from zero), within the 16-bit range of the classic window system.
constexpr int scale_pixels(int pixels, int shown, int designed) {
    const long long product = static_cast<long long>(pixels) * shown;
    const long long half = designed / 2;
    const long long q = product >= 0 ? (product + half) / designed : -((-product + half) / designed);
    return static_cast<int>(std::clamp<long long>(q, -32768, 32767));
}

}  // namespace forms
