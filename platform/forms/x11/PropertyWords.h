#pragma once
// What the program reads out of the X server's words: pure functions, no server and no Xlib, so that
// they are tested alone.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace forms::x11 {

// A window manager's border round a window, in pixels on each side.
struct FrameExtents {
    int left = 0, right = 0, top = 0, bottom = 0;
};

// The words of a property reply: Xlib hands format-32 data as an array of C longs (8 bytes each on
// 64-bit systems), whatever the 32 in the name says. None for any other format.
std::optional<std::vector<long>> words_of_reply(int format, const unsigned char* data, unsigned long count);

// _NET_FRAME_EXTENTS: left, right, top, bottom. A width outside what any border has (negative, or more
// than 200 pixels) is taken as none, so that a confused window manager cannot push a window off the
// screen; none unless there are exactly four words.
std::optional<FrameExtents> frame_extents_of(std::span<const long> words);

// WM_STATE: whether the window manager shows the window as an icon (its first word, IconicState). An
// unknown or empty state is not iconic.
bool wm_state_is_iconic(std::span<const long> words);

// Whether key `code` is down in the server's keyboard state: 32 bytes, one bit a key code, lowest first.
bool key_is_down(std::span<const char, 32> keys, unsigned int code);

}  // namespace forms::x11
