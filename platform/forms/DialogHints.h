#pragma once
// The program relies on this so that window managers treat its boxes as dialogs of the main window.

#include "platform/forms/x11/XServer.h"

namespace forms {

// What a box tells the window manager: a dialog (_NET_WM_WINDOW_TYPE_DIALOG) for its owner
// (WM_TRANSIENT_FOR), modal, not in the taskbar, and to be moved and closed only (Motif hints: no
// resize, minimise or maximise button). Owner-less, it keeps its own taskbar entry.
class DialogHints {
public:
    // Interns the atoms: a round trip to the server, so done before the box is shown.
    DialogHints();

    // Sets the hints without waiting for the server, so that they follow the box's map request in the
    // same batch and the window manager finds them when it takes the box.
    void apply(x11::WindowId box, x11::WindowId owner) const;

private:
    x11::AtomId type_, dialog_, state_, modal_, skip_taskbar_, motif_;
};

}  // namespace forms
