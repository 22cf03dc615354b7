#include "platform/forms/FrameExtents.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "platform/forms/DialogHints.h"
#include "platform/forms/x11/PropertyWords.h"

namespace forms {
namespace {

bool window_manager_running() {
    const x11::AtomId check = x11::find_atom("_NET_SUPPORTING_WM_CHECK");
    if (check == x11::kNoAtom) return false;
    const auto words = x11::read_words(x11::root_window(), check, x11::Type::Window, 1);
    return words && words->size() == 1;
}

// Whether the window manager lists _NET_REQUEST_FRAME_EXTENTS among what it supports (KWin does not).
bool frame_extents_requestable() {
    const x11::AtomId request = x11::intern("_NET_REQUEST_FRAME_EXTENTS");
    const auto atoms = x11::read_words(x11::root_window(), x11::intern("_NET_SUPPORTED"), x11::Type::Atom, 4096);
    return atoms && std::ranges::find(*atoms, static_cast<long>(request)) != atoms->end();
}

std::optional<FrameExtents> read_extents(x11::WindowId window, x11::AtomId property) {
    const auto words = x11::read_words(window, property, x11::Type::Cardinal, 4);
    if (!words) return std::nullopt;
    return x11::frame_extents_of(*words);
}

// Asks for the frame of a stand-in window, never mapped, that `dress` makes of the same kind as ours.
std::optional<FrameExtents> query(const std::function<void(x11::WindowId)>& dress) {
    x11::open_connection();
    if (!x11::connected() || !window_manager_running()) return FrameExtents{};
    if (!frame_extents_requestable()) return std::nullopt;

    const x11::AtomId request = x11::intern("_NET_REQUEST_FRAME_EXTENTS");
    const x11::AtomId property = x11::intern("_NET_FRAME_EXTENTS");
    const x11::WindowId probe = x11::create_probe_window();
    if (dress) dress(probe);
    x11::watch_property_changes(probe);
    x11::send_to_window_manager(probe, request, {});
    x11::flush();

    std::optional<FrameExtents> extents;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!extents) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !x11::wait_for_property_change(probe, property, left)) break;
        extents = read_extents(probe, property);
    }
    x11::destroy_window(probe);
    x11::flush();
    return extents;
}

}  // namespace

std::optional<FrameExtents> query_frame_extents() { return query({}); }

std::optional<FrameExtents> query_dialog_frame_extents(x11::WindowId owner) {
    return query([owner](x11::WindowId probe) {
        DialogHints().apply(probe, owner);
        x11::set_fixed_size(probe, 100, 100);
    });
}

FramePlacement::FramePlacement(Fl_Window& window, Place place) : window_(window), place_(std::move(place)) {
    xid_ = x11::window_of(window);
    property_ = x11::intern("_NET_FRAME_EXTENTS");
    // The window manager says it by changing a property of ours: we ask to hear of such changes.
    x11::watch_property_changes(xid_);
    // One handler for all: FLTK removes system handlers by function, not by their data.
    static const bool watching = (Fl::add_system_handler(on_event, nullptr), true);
    (void)watching;
    placements().push_back(this);
    try_place();  // framed already
}

FramePlacement::~FramePlacement() { std::erase(placements(), this); }

std::vector<FramePlacement*>& FramePlacement::placements() {
    // Never destroyed: forms that outlive static objects end their placements at exit.
    static auto& all = *new std::vector<FramePlacement*>;
    return all;
}

int FramePlacement::on_event(void* event, void*) {
    const auto change = x11::new_property_value(event);
    if (!change) return 0;
    for (FramePlacement* p : placements()) {
        if (change->window == p->xid_ && change->property == p->property_) p->try_place();
    }
    return 0;  // FLTK handles it as ever
}

void FramePlacement::try_place() {
    if (placed_ || !window_.shown()) return;
    const std::optional<FrameExtents> border = read_extents(xid_, property_);
    if (!border) return;
    placed_ = true;
    place_(*border);
}

}  // namespace forms
