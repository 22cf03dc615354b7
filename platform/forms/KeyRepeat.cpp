#include "platform/forms/KeyRepeat.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <X11/XKBlib.h>

#include <map>

namespace forms {
namespace {

struct HeldKey {
    Time last_press = 0;
    // Pressed before the program's window had the focus: it was meant for another window, and every
    // press it sends until it is let go is one of its repeats.
    bool held_before = false;
};

// Keys that are down as far as the program knows: their press was seen and their release was not.
std::map<unsigned int, HeldKey>& keys_down() {
    static std::map<unsigned int, HeldKey> keys;
    return keys;
}

// The longest a held key waits before it repeats (the server's auto-repeat delay), with some slack.
Time repeat_within = 1000;
bool repeat = false;

bool is_down(const char (&keys)[32], unsigned int code) { return (keys[code / 8] >> (code % 8)) & 1; }

// The server sends the whole keyboard's state right after the focus or the pointer enters one of
// the program's windows: keys down then that the program never saw pressed were pressed elsewhere,
// and keys it holds as down that are up now were released elsewhere.
void note_keyboard(const char (&keys)[32]) {
    auto& down = keys_down();
    for (auto at = down.begin(); at != down.end();) {
        at = is_down(keys, at->first) ? std::next(at) : down.erase(at);
    }
    for (unsigned int code = 8; code < 256; ++code) {
        if (is_down(keys, code)) down.try_emplace(code, HeldKey{0, true});
    }
}

// Sees every X event before FLTK does, also those for a window already gone: the release of the key
// that closed a box arrives for the box.
int note_keys(void* event, void*) {
    const auto& x = *static_cast<const XEvent*>(event);
    if (x.type == KeyPress) {
        const auto [at, first] = keys_down().try_emplace(x.xkey.keycode, HeldKey{x.xkey.time, false});
        HeldKey& key = at->second;
        // A press long after the last one is a new press whose key's release went elsewhere.
        repeat = !first && (key.held_before || x.xkey.time - key.last_press <= repeat_within);
        key.last_press = x.xkey.time;
    } else if (x.type == KeyRelease) {
        keys_down().erase(x.xkey.keycode);
        repeat = false;
    } else if (x.type == KeymapNotify) {
        note_keyboard(x.xkeymap.key_vector);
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
