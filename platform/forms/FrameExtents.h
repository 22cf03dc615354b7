#pragma once
// The border a window manager adds around a window, so that a form's outer size can be what its
// description says.

namespace forms {

struct FrameExtents {
    int left = 0, right = 0, top = 0, bottom = 0;
};

// Asks the window manager (_NET_REQUEST_FRAME_EXTENTS) before any window of ours is mapped. All zero
// when no window manager runs or it does not answer within a short time.
FrameExtents query_frame_extents();

}  // namespace forms
