#pragma once
// The program relies on this to place its windows' outer frames, a window manager's border included:
// Form1's outer size of 696 x 480 where the description puts it, the boxes centred.

#include <functional>
#include <optional>
#include <vector>

#include "platform/forms/x11/XServer.h"

class Fl_Window;

namespace forms {

struct FrameExtents {
    int left = 0, right = 0, top = 0, bottom = 0;
};

// Asks the window manager (_NET_REQUEST_FRAME_EXTENTS) for the border of a main window, before it is
// mapped. All zero when no window manager runs; none when one runs but does not offer that request
// (KWin) or does not answer within a short time: the border is then known only once the window is
// mapped (see FramePlacement).
std::optional<FrameExtents> query_frame_extents();

// The same for a fixed-size dialog box owned by the X window `owner` (or none); window managers often
// frame dialogs differently.
std::optional<FrameExtents> query_dialog_frame_extents(x11::WindowId owner);

// For a window whose border was not known before it was mapped: once the window manager has framed
// it (_NET_FRAME_EXTENTS), `place` moves it for that border, once. Stops watching when destroyed;
// made after the window is shown.
class FramePlacement {
public:
    using Place = std::function<void(const FrameExtents& border)>;
    FramePlacement(Fl_Window& window, Place place);
    ~FramePlacement();
    FramePlacement(const FramePlacement&) = delete;
    FramePlacement& operator=(const FramePlacement&) = delete;

private:
    static int on_event(void* event, void*);
    static std::vector<FramePlacement*>& placements();
    void try_place();

    Fl_Window& window_;
    Place place_;
    x11::WindowId xid_ = x11::kNoWindow;
    x11::AtomId property_ = x11::kNoAtom;
    bool placed_ = false;
};

}  // namespace forms
