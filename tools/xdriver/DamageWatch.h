#pragma once
// What a program draws into one of its windows, request by request, as the X server reports it.

#include <string>
#include <vector>

#include "tools/xdriver/Image.h"

using Display = struct _XDisplay;
namespace xdriver {

using XWindow = unsigned long;  // an X Window id

// From construction on, collects the rectangle of every drawing request into `window` (DAMAGE
// extension, raw rectangles): a request that touches a rectangle shows even when it draws the pixels
// that were there already, or is covered an instant later.
class DamageWatch {
public:
    DamageWatch(const std::string& display_name, XWindow window);
    ~DamageWatch();
    DamageWatch(const DamageWatch&) = delete;
    DamageWatch& operator=(const DamageWatch&) = delete;

    // Every rectangle drawn into so far, in the window's client coordinates.
    const std::vector<Rect>& drawn();

private:
    Display* display_ = nullptr;
    unsigned long damage_ = 0;
    int event_base_ = 0;
    std::vector<Rect> drawn_;
};

}  // namespace xdriver
