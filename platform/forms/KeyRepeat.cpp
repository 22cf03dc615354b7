#include "platform/forms/KeyRepeat.h"

#include <FL/Fl.H>

#include <map>

#include "platform/forms/x11/PropertyWords.h"
#include "platform/forms/x11/XServer.h"

namespace forms {
namespace {

struct HeldKey {
    x11::ServerTime last_press = 0;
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
x11::ServerTime repeat_within = 1000;
bool repeat = false;

// The server sends the whole keyboard's state right after the focus or the pointer enters one of
// the program's windows: keys down then that the program never saw pressed were pressed elsewhere,
// and keys it holds as down that are up now were released elsewhere.
void note_keyboard(const std::array<char, 32>& keys) {
    auto& down = keys_down();
    for (auto at = down.begin(); at != down.end();) {
        at = x11::key_is_down(keys, at->first) ? std::next(at) : down.erase(at);
    }
    for (unsigned int code = 8; code < 256; ++code) {
        if (x11::key_is_down(keys, code)) down.try_emplace(code, HeldKey{0, true});
    }
}

// Sees every X event before FLTK does, also those for a window already gone: the release of the key
// that closed a box arrives for the box.
int note_keys(void* event, void*) {
    const auto change = x11::key_change(event);
    if (!change) return 0;
    if (change->kind == x11::KeyChange::Press) {
        const auto [at, first] = keys_down().try_emplace(change->code, HeldKey{change->time, false});
        HeldKey& key = at->second;
        // A press long after the last one is a new press whose key's release went elsewhere.
        repeat = !first && (key.held_before || change->time - key.last_press <= repeat_within);
        key.last_press = change->time;
    } else if (change->kind == x11::KeyChange::Release) {
        keys_down().erase(change->code);
        repeat = false;
    } else {
        note_keyboard(change->keys);
    }
    return 0;  // FLTK handles it as ever
}

}  // namespace

void track_key_repeats() {
    if (const auto delay = x11::auto_repeat_delay()) {
        repeat_within = static_cast<x11::ServerTime>(delay->count()) + 100;
    }
    Fl::add_system_handler(note_keys, nullptr);
}

bool is_key_repeat() { return repeat; }

}  // namespace forms
