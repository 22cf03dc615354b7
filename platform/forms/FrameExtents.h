#pragma once
// The program relies on this for Form1's outer size of 696 x 480 under a window manager.
// It asks for the border a window manager adds around a window, so that the frame can be subtracted.

namespace forms {

struct FrameExtents {
    int left = 0, right = 0, top = 0, bottom = 0;
};

// Asks the window manager (_NET_REQUEST_FRAME_EXTENTS) for the border of a main window, before it is
// mapped. All zero when no window manager runs or it does not answer within a short time.
FrameExtents query_frame_extents();

// The same for a fixed-size dialog box owned by the X window `owner` (0: none); window managers often
// frame dialogs differently.
FrameExtents query_dialog_frame_extents(unsigned long owner);

}  // namespace forms
