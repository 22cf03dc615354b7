#include "platform/forms/MinimiseGuard.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <algorithm>

#include "platform/forms/x11/PropertyWords.h"

namespace forms {

MinimiseGuard::MinimiseGuard(Fl_Window& box, x11::WindowId owner)
    : box_(x11::window_of(box)),
      owner_(owner),
      wm_state_(x11::intern("WM_STATE")),
      active_window_(x11::intern("_NET_ACTIVE_WINDOW")) {
    // The window manager says it by changing a property of the box: we ask to hear of such changes.
    x11::watch_property_changes(box_);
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

bool MinimiseGuard::iconic(x11::WindowId window) const {
    const auto state = x11::read_words(window, wm_state_, wm_state_, 2);
    return state && x11::wm_state_is_iconic(*state);
}

int MinimiseGuard::on_event(void* event, void*) {
    const auto change = x11::new_property_value(event);
    if (!change) return 0;
    for (const MinimiseGuard* guard : guards()) {
        if (change->window == guard->box_ && change->property == guard->wm_state_ && guard->iconic(guard->box_)) {
            guard->bring_back(change->time);
        }
    }
    return 0;  // FLTK handles it as ever
}

void MinimiseGuard::bring_back(x11::ServerTime when) const {
    // Mapping an iconic window asks for its normal state (ICCCM 4.1.4); the owner first, so that the box
    // comes back above it.
    if (owner_ != x11::kNoWindow && iconic(owner_)) x11::map_window(owner_);
    x11::map_window(box_);
    // And the keyboard focus with it, as a window the user picked from a task list: from an application,
    // at the time of the minimising, so that no focus is stolen later.
    x11::send_to_window_manager(box_, active_window_, {1, static_cast<long>(when), 0, 0, 0});
    x11::flush();
}

}  // namespace forms
