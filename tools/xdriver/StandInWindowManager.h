#pragma once
// A small window manager of the tests' own, for behaviour that differs between real ones and needs
// one that is heavy to install: it manages the screen as KWin does in the ways that matter to the
// placement of frames, and no more.

#include <atomic>
#include <string>
#include <thread>

namespace xdriver {

class XClient;

struct Border {
    int left = 0, right = 0, top = 0, bottom = 0;
};

// Lists what it supports in _NET_SUPPORTED without _NET_REQUEST_FRAME_EXTENTS (and ignores that
// request), maps the windows that ask to be mapped and only then sets their _NET_FRAME_EXTENTS to
// `border`, and moves and sizes them as they ask. It draws no frame and keeps each window where the
// window asks to be, as a window manager does for static gravity. Runs on its own connection and
// thread until destroyed.
class StandInWindowManager {
public:
    StandInWindowManager(const std::string& display_name, Border border, XClient& x);
    ~StandInWindowManager();
    StandInWindowManager(const StandInWindowManager&) = delete;
    StandInWindowManager& operator=(const StandInWindowManager&) = delete;

private:
    void run(const std::string& display_name);

    Border border_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace xdriver
