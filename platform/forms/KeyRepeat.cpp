#include "platform/forms/KeyRepeat.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <X11/XKBlib.h>

#include <map>

namespace forms {
namespace {

// Keys whose press the program saw and whose release it has not: the X time of the last press.
std::map<unsigned int, Time>& keys_down() {
    static std::map<unsigned int, Time> keys;
    return keys;
}

// The longest a held key waits before it repeats (the server's auto-repeat delay), with some slack.
Time repeat_within = 1000;
bool repeat = false;

// Sees every X event before FLTK does, also those for a window already gone: the release of the key
// that closed a box arrives for the box.
int note_keys(void* event, void*) {
    const auto& x = *static_cast<const XEvent*>(event);
    if (x.type == KeyPress) {
        const auto [at, first] = keys_down().try_emplace(x.xkey.keycode, x.xkey.time);
        // A press long after the last one is a new press whose key's release went elsewhere.
        repeat = !first && x.xkey.time - at->second <= repeat_within;
        at->second = x.xkey.time;
    } else if (x.type == KeyRelease) {
        keys_down().erase(x.xkey.keycode);
        repeat = false;
    }
    return 0;  // FLTK handles it as ever
}

}  // namespace

void track_key_repeats() {
    unsigned int delay = 0, interval = 0;
    if (fl_display != nullptr && XkbGetAutoRepeatRate(fl_display, XkbUseCoreKbd, &delay, &interval)) {
        repeat_within = delay + 100;
    }
    Fl::add_system_handler(note_keys, nullptr);
}

bool is_key_repeat() { return repeat; }

}  // namespace forms
