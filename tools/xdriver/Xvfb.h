#pragma once
// A private X server for one test or one screenshot.

#include <sys/types.h>

#include <string>

namespace xdriver {

// Xvfb on a display number it picks itself (-displayfd), 1280 x 1024 (or the size asked for) at 24 bits
// and 96 dpi; stopped by the destructor.
class Xvfb {
public:
    explicit Xvfb(int width = 1280, int height = 1024);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    const std::string& display_name() const { return display_name_; }

private:
    pid_t pid_ = -1;
    std::string display_name_;
};

}  // namespace xdriver
