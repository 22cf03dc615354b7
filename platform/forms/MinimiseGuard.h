#pragma once
// The program relies on this so that a modal box cannot be minimised away. Some window managers
// (openbox, KWin) offer minimise on a dialog whatever its hints say, and minimising it hides the main
// window with it, leaving nothing on the screen to bring either back.

#include <vector>

#include "platform/forms/x11/XServer.h"

class Fl_Window;

namespace forms {

// While it lives, a box that the window manager turns into an icon (WM_STATE Iconic) asks at once to
// be shown again, and its owner with it. Made after the box is shown.
class MinimiseGuard {
public:
    MinimiseGuard(Fl_Window& box, x11::WindowId owner);
    ~MinimiseGuard();
    MinimiseGuard(const MinimiseGuard&) = delete;
    MinimiseGuard& operator=(const MinimiseGuard&) = delete;

private:
    static int on_event(void* event, void*);
    static std::vector<MinimiseGuard*>& guards();
    bool iconic(x11::WindowId window) const;
    void bring_back(x11::ServerTime when) const;

    x11::WindowId box_, owner_;
    x11::AtomId wm_state_, active_window_;
};

}  // namespace forms
