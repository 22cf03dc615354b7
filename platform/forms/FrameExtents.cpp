/*
 * Works out where a window goes when the window manager's border counts as part of it, and learns
 * that border from X properties. The rectangle functions are plain arithmetic, and place() narrows
 * their result to what FLTK and X accept. query_frame_extents asks for the border before a window
 * is mapped, through a probe window; where that gives nothing, a FramePlacement watches the real
 * window and hands over the border once it appears.
 */
#include "platform/forms/FrameExtents.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <chrono>

namespace forms {
namespace {

bool window_manager_running() {
    const x11::AtomId check = x11::find_atom("_NET_SUPPORTING_WM_CHECK");
    // find_atom reports a name that the server does not have, and then no window manager can have
    // set the property.
    if (check == x11::kNoAtom) return false;
    const auto words = x11::read_words(x11::root_window(), check, x11::Type::Window, 1);
    return words && words->size() == 1;
}

// Whether the window manager lists _NET_REQUEST_FRAME_EXTENTS among what it supports (KWin does not).
bool frame_extents_requestable() {
    const x11::AtomId request = x11::intern("_NET_REQUEST_FRAME_EXTENTS");
    const auto atoms = x11::read_words(x11::root_window(), x11::intern("_NET_SUPPORTED"), x11::Type::Atom, 4096);
    // The property arrives as longs, so the atom is cast to compare like with like.
    return atoms && std::ranges::find(*atoms, static_cast<long>(request)) != atoms->end();
}

std::optional<FrameExtents> read_extents(x11::WindowId window, x11::AtomId property) {
    const auto words = x11::read_words(window, property, x11::Type::Cardinal, 4);
    if (!words) return std::nullopt;
    return x11::frame_extents_of(*words);
}

// FLTK takes ints, and X keeps places and sizes in 16 bits.
int pixels(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, -32768, 32767)); }

}  // namespace

// The size is cut first because the position depends on it. In a work area from 0 to 1080, a frame
// at y 900 and 300 high moves up to 780; one at -50 moves down to 0.
graphics::Rect fit_in_work_area(const graphics::Rect& frame, const graphics::Rect& work) {
    if (work.empty()) return frame;
    graphics::Rect out = frame;
    out.w = std::min(frame.w, work.w);
    out.h = std::min(frame.h, work.h);
    // Back inside across the far edge first, then across the near one.
    out.x = std::max(std::min(frame.x, work.right() - out.w), work.x);
    out.y = std::max(std::min(frame.y, work.bottom() - out.h), work.y);
    return out;
}

graphics::Rect client_in_frame(const graphics::Rect& frame, const FrameExtents& border) {
    return {frame.x + border.left, frame.y + border.top,
            std::max<std::int64_t>(frame.w - border.left - border.right, 1),
            std::max<std::int64_t>(frame.h - border.top - border.bottom, 1)};
}

// A 300 x 100 client with borders of 4 at the sides and bottom and 24 on top makes a 308 x 128
// frame. In a 1920 x 1080 work area at 0, 0 the client lands at 810, 500. Nothing is clamped, so a
// frame larger than the area sticks out on both sides.
graphics::Rect centred_client(int width, int height, const FrameExtents& border, const graphics::Rect& work) {
    const graphics::Rect frame{0, 0, width + border.left + border.right, height + border.top + border.bottom};
    return {work.x + (work.w - frame.w) / 2 + border.left, work.y + (work.h - frame.h) / 2 + border.top, width, height};
}

graphics::Rect work_area() {
    int x = 0, y = 0, w = 0, h = 0;
    // The last argument is the screen number: this is FLTK's first screen, wherever the pointer or
    // the window is.
    Fl::screen_work_area(x, y, w, h, 0);
    return {x, y, w, h};
}

void place(Fl_Widget& widget, const graphics::Rect& area) {
    widget.resize(pixels(area.x), pixels(area.y), pixels(area.w), pixels(area.h));
}

std::optional<FrameExtents> query_frame_extents(const std::function<void(x11::WindowId probe)>& dress) {
    // Needed first, as this may run before any window has opened the display.
    x11::open_connection();
    if (!x11::connected() || !window_manager_running()) return FrameExtents{};
    // Asking a window manager that does not offer the request would only wait out the whole
    // deadline.
    if (!frame_extents_requestable()) return std::nullopt;

    const x11::AtomId request = x11::intern("_NET_REQUEST_FRAME_EXTENTS");
    const x11::AtomId property = x11::intern("_NET_FRAME_EXTENTS");
    // A stand-in, never mapped.
    const x11::WindowId probe = x11::create_probe_window();
    // Done before the request, so that the window manager sees the kind of window it is asked
    // about.
    if (dress) dress(probe);
    // Has to come before the request is sent, or a quick answer could arrive unnoticed.
    x11::watch_property_changes(probe);
    x11::send_to_window_manager(probe, request, {});
    x11::flush();

    std::optional<FrameExtents> extents;
    // One deadline for the whole exchange, on a clock that setting the time does not move.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!extents) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A change that brings no usable extents goes round again with only the time left, so
        // repeated changes cannot stretch the wait.
        if (left.count() <= 0 || !x11::wait_for_property_change(probe, property, left)) break;
        extents = read_extents(probe, property);
    }
    // Reached with an answer and without one, so the probe is removed either way.
    x11::destroy_window(probe);
    x11::flush();
    return extents;
}

FramePlacement::FramePlacement(Fl_Window& window, Place place)
    : window_(window),
      place_(std::move(place)),
      xid_(x11::window_of(window)),
      property_(x11::intern("_NET_FRAME_EXTENTS")),
      // The window manager says it by changing a property of ours.
      watch_(xid_, property_, [this](x11::ServerTime) { try_place(); }) {
    // Looks only after the watch is in place: a border set before this is read here, a later one
    // comes through the watch.
    try_place();  // framed already
}

// Runs from the constructor and on each change of the property. Until the border can be read it
// returns and leaves the next change to try again.
void FramePlacement::try_place() {
    if (placed_ || !window_.shown()) return;
    const std::optional<FrameExtents> border = read_extents(xid_, property_);
    if (!border) return;
    // Set before the call, because moving the window may change the property again and lead back
    // here.
    placed_ = true;
    place_(*border);
}

}  // namespace forms
