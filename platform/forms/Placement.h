#pragma once
// The program relies on this to place its windows' outer frames, a window manager's border included:
// the main window where its description puts it, the boxes centred. No FLTK and no X here.

namespace forms {

// A window manager's border round a window, in pixels on each side.
struct FrameExtents {
    int left = 0, right = 0, top = 0, bottom = 0;
};

struct ScreenRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const ScreenRect&) const = default;
};

// The outer frame as a window first shows: as designed where it fits in the work area; otherwise no
// larger than the work area, and moved in just far enough that all of it, its title bar and close
// button too, lies inside.
ScreenRect fit_in_work_area(const ScreenRect& frame, const ScreenRect& work);

// The window itself (its client area) inside an outer frame with that border; at least 1 x 1.
ScreenRect client_in_frame(const ScreenRect& frame, const FrameExtents& border);

// A fixed-size window of `width` x `height` whose outer frame, that border included, is centred in
// `work`.
ScreenRect centred_client(int width, int height, const FrameExtents& border, const ScreenRect& work);

}  // namespace forms
