#include "tools/xdriver/DamageWatch.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <stdexcept>

namespace xdriver {

DamageWatch::DamageWatch(const std::string& display_name, XWindow window) {
    display_ = XOpenDisplay(display_name.c_str());
    if (display_ == nullptr) throw std::runtime_error("cannot open display " + display_name);
    int error_base = 0;
    if (!XDamageQueryExtension(display_, &event_base_, &error_base)) {
        XCloseDisplay(display_);
        throw std::runtime_error("the X server has no DAMAGE extension");
    }
    damage_ = XDamageCreate(display_, window, XDamageReportRawRectangles);
    // The server reports the whole window once on creation: that is not a drawing.
    XSync(display_, False);
    drawn();
    drawn_.clear();
}

DamageWatch::~DamageWatch() {
    XDamageDestroy(display_, damage_);
    XCloseDisplay(display_);
}

const std::vector<Rect>& DamageWatch::drawn() {
    XSync(display_, False);
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != event_base_ + XDamageNotify) continue;
        const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
        drawn_.push_back({notify.area.x, notify.area.y, notify.area.width, notify.area.height});
    }
    return drawn_;
}

}  // namespace xdriver
