#include "platform/forms/Placement.h"

#include <algorithm>

namespace forms {

ScreenRect fit_in_work_area(const ScreenRect& frame, const ScreenRect& work) {
    if (work.w <= 0 || work.h <= 0) return frame;
    ScreenRect out = frame;
    out.w = std::min(frame.w, work.w);
    out.h = std::min(frame.h, work.h);
    // Back inside across the far edge first, then across the near one.
    out.x = std::max(std::min(frame.x, work.x + work.w - out.w), work.x);
    out.y = std::max(std::min(frame.y, work.y + work.h - out.h), work.y);
    return out;
}

ScreenRect client_in_frame(const ScreenRect& frame, const FrameExtents& border) {
    return {frame.x + border.left, frame.y + border.top, std::max(frame.w - border.left - border.right, 1),
            std::max(frame.h - border.top - border.bottom, 1)};
}

ScreenRect centred_client(int width, int height, const FrameExtents& border, const ScreenRect& work) {
    const int outer_w = width + border.left + border.right;
    const int outer_h = height + border.top + border.bottom;
    return {work.x + (work.w - outer_w) / 2 + border.left, work.y + (work.h - outer_h) / 2 + border.top, width, height};
}

}  // namespace forms
