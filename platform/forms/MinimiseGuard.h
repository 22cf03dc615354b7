#pragma once
// The program relies on this so that a modal box cannot be minimised away. Some window managers
// (openbox, KWin) offer minimise on a dialog whatever its hints say, and minimising it hides the main
// window with it, leaving nothing on the screen to bring either back.

#include <X11/Xlib.h>

#include <vector>

class Fl_Window;

namespace forms {

// While it lives, a box that the window manager turns into an icon (WM_STATE Iconic) asks at once to
// be shown again, and its owner with it. Made after the box is shown.
class MinimiseGuard {
public:
    MinimiseGuard(Fl_Window& box, Window owner);
    ~MinimiseGuard();
    MinimiseGuard(const MinimiseGuard&) = delete;
    MinimiseGuard& operator=(const MinimiseGuard&) = delete;

private:
    static int on_event(void* event, void*);
    static std::vector<MinimiseGuard*>& guards();
    void bring_back(Time when) const;

    Display* display_;
    Window box_, owner_;
    Atom wm_state_, active_window_;
};

}  // namespace forms
