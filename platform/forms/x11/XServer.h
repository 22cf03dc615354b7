#pragma once
// The window layer's one door to the X server: every Xlib call of the program is behind it, on FLTK's
// connection. Only ids and words cross it, never Xlib's types, so that the FLTK code reads as FLTK
// code and what the program says to the server can be read and changed here alone.

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

class Fl_Window;

namespace forms::x11 {

using WindowId = unsigned long;  // an X window; kNoWindow for none
using AtomId = unsigned long;    // an interned name; kNoAtom for none
using ServerTime = unsigned long;
inline constexpr WindowId kNoWindow = 0;
inline constexpr AtomId kNoAtom = 0;

// FLTK's connection to the display DISPLAY names, opened if it is not yet (FLTK's fatal error where
// it cannot be). Nothing below is called without it.
void open_connection();
bool connected();
// Sends what is queued: for what must reach the server before the program next waits.
void flush();
WindowId window_of(const Fl_Window& window);  // of a shown window
WindowId root_window();

// Made if new (a round trip to the server).
AtomId intern(const char* name);
// kNoAtom where no client has made it yet.
AtomId find_atom(const char* name);

// The property's 32-bit words where it has `type` and format 32; at most `most` of them.
enum class Type { Atom, Cardinal, Window };
std::optional<std::vector<long>> read_words(WindowId window, AtomId property, AtomId type, long most);
std::optional<std::vector<long>> read_words(WindowId window, AtomId property, Type type, long most);

// These queue the change and return without waiting for the server.
void write_words(WindowId window, AtomId property, AtomId type, std::span<const long> words);
void write_atoms(WindowId window, AtomId property, std::span<const AtomId> atoms);
void write_text(WindowId window, AtomId property, AtomId type, std::string_view bytes);
void set_transient_for(WindowId window, WindowId owner);
void set_fixed_size(WindowId window, int width, int height);

// Property changes of `window` arrive as events from now on, besides those it already gets.
void watch_property_changes(WindowId window);

// While it lives, `changed` runs, with the server's time of the change, each time `window`'s
// `property` is given a new value (not deleted) as the event loop meets it: how a window manager
// answers (frame extents, a minimised window's state). Every watch is served by one handler that
// sees the events before FLTK and leaves them to it.
class PropertyWatch {
public:
    using Changed = std::function<void(ServerTime when)>;
    PropertyWatch(WindowId window, AtomId property, Changed changed);
    ~PropertyWatch();
    PropertyWatch(const PropertyWatch&) = delete;
    PropertyWatch& operator=(const PropertyWatch&) = delete;

private:
    static int on_event(void* event, void*);

    WindowId window_;
    AtomId property_;
    Changed changed_;
};

// What the program reads from the events FLTK's system handlers are given.
struct KeyChange {
    enum Kind { Press, Release, Keyboard } kind = Press;
    unsigned int code = 0;        // Press, Release
    ServerTime time = 0;          // Press, Release
    std::array<char, 32> keys{};  // Keyboard: the whole keyboard's state, one bit a key code
};
std::optional<KeyChange> key_change(const void* event);

// Waits, up to `within`, for `window`'s `property` to change (the window must watch its property changes).
bool wait_for_property_change(WindowId window, AtomId property, std::chrono::milliseconds within);

// A client message about `window` to the window manager (to the root window, as EWMH asks).
void send_to_window_manager(WindowId window, AtomId message, const std::array<long, 5>& data);

// An unmapped 100 x 100 window of the root, for asking the window manager about windows of a kind.
WindowId create_probe_window();
void destroy_window(WindowId window);
// Asks for `window` to be shown; an iconic one comes back to its normal state.
void map_window(WindowId window);

// The window shows the cursor of its parent: none of its own.
void inherit_cursor(WindowId window);

// A held key sends presses alone, no release between them.
void report_held_keys_as_presses();
// How long a held key waits before it repeats; none where the server does not say.
std::optional<std::chrono::milliseconds> auto_repeat_delay();

// A setting of the X resource database (as "Xft.dpi"), none where unset; the text lives as long as the
// connection.
std::optional<std::string_view> resource(const char* program, const char* option);

}  // namespace forms::x11
