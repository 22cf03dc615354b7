#pragma once
// The program relies on this to place its windows' outer frames, a window manager's border included:
// Form1's outer size of 696 x 480 where the description puts it, the boxes centred.

#include <functional>
#include <optional>

#include "platform/forms/Placement.h"
#include "platform/forms/x11/XServer.h"

class Fl_Window;

namespace forms {

// Asks the window manager (_NET_REQUEST_FRAME_EXTENTS) for the border it would give a window before
// it is mapped, for a stand-in window that `dress` makes of the same kind (a main window where it does
// nothing; window managers often frame dialogs differently). All zero when no window manager runs;
// none when one runs but does not offer that request (KWin) or does not answer within a short time:
// the border is then known only once the window is mapped (see FramePlacement).
std::optional<FrameExtents> query_frame_extents(const std::function<void(x11::WindowId probe)>& dress = {});

// For a window whose border was not known before it was mapped: once the window manager has framed
// it (_NET_FRAME_EXTENTS), `place` moves it for that border, once. Stops watching when destroyed;
// made after the window is shown.
class FramePlacement {
public:
    using Place = std::function<void(const FrameExtents& border)>;
    FramePlacement(Fl_Window& window, Place place);

private:
    void try_place();

    Fl_Window& window_;
    Place place_;
    x11::WindowId xid_;
    x11::AtomId property_;
    bool placed_ = false;
    x11::PropertyWatch watch_;  // last: it calls try_place
};

}  // namespace forms
