#include "platform/forms/MinimiseGuard.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <X11/Xutil.h>

#include <algorithm>

namespace forms {
namespace {

// The window's ICCCM state (WithdrawnState, NormalState, IconicState), WithdrawnState when unknown.
long state_of(Display* display, Window window, Atom wm_state) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long state = WithdrawnState;
    if (XGetWindowProperty(display, window, wm_state, 0, 2, False, wm_state, &type, &format, &count, &after, &data) ==
            Success &&
        type == wm_state && format == 32 && count >= 1) {
        state = *reinterpret_cast<const long*>(data);  // format-32 properties come back as longs
    }
    if (data != nullptr) XFree(data);
    return state;
}

}  // namespace

MinimiseGuard::MinimiseGuard(Fl_Window& box, Window owner)
    : display_(fl_display),
      box_(fl_xid(&box)),
      owner_(owner),
      wm_state_(XInternAtom(display_, "WM_STATE", False)),
      active_window_(XInternAtom(display_, "_NET_ACTIVE_WINDOW", False)) {
    // The window manager says it by changing a property of the box: we ask to hear of such changes.
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, box_, &attributes) != 0) {
        XSelectInput(display_, box_, attributes.your_event_mask | PropertyChangeMask);
    }
    // One handler for all: FLTK removes system handlers by function, not by their data.
    static const bool watching = (Fl::add_system_handler(on_event, nullptr), true);
    (void)watching;
    guards().push_back(this);
}

MinimiseGuard::~MinimiseGuard() { std::erase(guards(), this); }

std::vector<MinimiseGuard*>& MinimiseGuard::guards() {
    static auto& all = *new std::vector<MinimiseGuard*>;  // never destroyed, as FLTK's handler list
    return all;
}

int MinimiseGuard::on_event(void* event, void*) {
    const auto& x = *static_cast<const XEvent*>(event);
    if (x.type != PropertyNotify || x.xproperty.state != PropertyNewValue) return 0;
    for (const MinimiseGuard* guard : guards()) {
        if (x.xproperty.window == guard->box_ && x.xproperty.atom == guard->wm_state_ &&
            state_of(guard->display_, guard->box_, guard->wm_state_) == IconicState) {
            guard->bring_back(x.xproperty.time);
        }
    }
    return 0;  // FLTK handles it as ever
}

void MinimiseGuard::bring_back(Time when) const {
    // Mapping an iconic window asks for its normal state (ICCCM 4.1.4); the owner first, so that the box
    // comes back above it.
    if (owner_ != None && state_of(display_, owner_, wm_state_) == IconicState) XMapWindow(display_, owner_);
    XMapWindow(display_, box_);
    // And the keyboard focus with it, as a window the user picked from a task list.
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = box_;
    message.xclient.message_type = active_window_;
    message.xclient.format = 32;
    message.xclient.data.l[0] = 1;  // from an application
    message.xclient.data.l[1] = static_cast<long>(when);  // of the minimising: no focus stolen later
    XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &message);
    XFlush(display_);
}

}  // namespace forms
