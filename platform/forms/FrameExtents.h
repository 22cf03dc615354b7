#pragma once
// The program relies on this to place its windows' outer frames, a window manager's border included:
// the main window where its description puts it, within the work area; the boxes centred. Places on
// the screen are graphics::Rect, as everywhere in the window layer.

#include <functional>
#include <optional>

#include "platform/forms/x11/PropertyWords.h"
#include "platform/forms/x11/XServer.h"
#include "platform/graphics/Rect.h"

class Fl_Widget;
class Fl_Window;

namespace forms {

using x11::FrameExtents;

// The outer frame as a window first shows: as designed where it fits in the work area; otherwise no
// larger than the work area, and moved in just far enough that all of it, its title bar and close
// button too, lies inside. An empty work area (none known) leaves the frame as it is.
graphics::Rect fit_in_work_area(const graphics::Rect& frame, const graphics::Rect& work);

// The window itself (its client area) inside an outer frame with that border; at least 1 x 1.
graphics::Rect client_in_frame(const graphics::Rect& frame, const FrameExtents& border);

// A fixed-size window of `width` x `height` whose outer frame, that border included, is centred in
// `work`.
graphics::Rect centred_client(int width, int height, const FrameExtents& border, const graphics::Rect& work);

// The screen's work area (without the desktop's panels), as FLTK reports it.
graphics::Rect work_area();

// Moves and sizes a window (its client area, on the screen) or a widget (in its window) to `area`.
void place(Fl_Widget& widget, const graphics::Rect& area);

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
