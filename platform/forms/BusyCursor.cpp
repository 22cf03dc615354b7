#include "platform/forms/BusyCursor.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

namespace forms {
namespace {

int working = 0;  // handlers running
int waiting = 0;  // boxes open for the user

void show_cursor() {
    const Fl_Cursor cursor = working > 0 && waiting == 0 ? FL_CURSOR_WAIT : FL_CURSOR_DEFAULT;
    for (Fl_Window* window = Fl::first_window(); window != nullptr; window = Fl::next_window(window)) {
        window->cursor(cursor);
    }
    // The handler that follows holds the event loop; the server must have the cursor before it starts.
    if (fl_display != nullptr) XFlush(fl_display);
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
