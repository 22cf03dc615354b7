#pragma once
// A real window manager on the private X server, for the cases that need one.

#include <sys/types.h>

#include <string>

namespace xdriver {

class XClient;

// Starts `program` (e.g. "openbox") on the display and waits until it manages the screen (it has set
// _NET_SUPPORTING_WM_CHECK on the root window); throws when it does not. Stopped by the destructor.
class WindowManager {
public:
    WindowManager(const std::string& program, const std::string& display_name, XClient& x);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

private:
    void stop();
    pid_t pid_ = -1;
};

}  // namespace xdriver
