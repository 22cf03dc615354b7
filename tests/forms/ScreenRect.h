#pragma once
// Places on the screen, as the window layer holds them, compared and printed by its tests.

#include <ostream>

#include "platform/graphics/Rect.h"

namespace graphics {

inline bool operator==(const Rect& a, const Rect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

inline void PrintTo(const Rect& r, std::ostream* out) { *out << r.x << "," << r.y << " " << r.w << "x" << r.h; }

}  // namespace graphics
