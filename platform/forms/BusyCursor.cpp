#include "platform/forms/BusyCursor.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include "platform/forms/x11/XServer.h"

namespace forms {
namespace {

int working = 0;  // handlers running
int waiting = 0;  // boxes open for the user

void show_cursor() {
    const bool busy = working > 0 && waiting == 0;
    for (Fl_Window* window = Fl::first_window(); window != nullptr; window = Fl::next_window(window)) {
        // The normal cursor is the one the window had: none of its own (FLTK's default is an arrow).
        if (busy) {
            window->cursor(FL_CURSOR_WAIT);
        } else {
            x11::inherit_cursor(x11::window_of(*window));
        }
    }
    // The handler that follows holds the event loop; the server must have the cursor before it starts.
    x11::flush();
}

}  // namespace

BusyCursor::BusyCursor() {
    ++working;
    show_cursor();
}

BusyCursor::~BusyCursor() {
    --working;
    show_cursor();
}

WaitForUser::WaitForUser() {
    ++waiting;
    show_cursor();
}

WaitForUser::~WaitForUser() {
    --waiting;
    show_cursor();
}

}  // namespace forms
