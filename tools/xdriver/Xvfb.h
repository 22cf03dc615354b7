#pragma once
// A private X server for one test or one screenshot.

#include <sys/types.h>

#include <string>

namespace xdriver {

// Xvfb on a display number it picks itself (-displayfd), with one screen of `screen` ("1280x1024x24":
// width x height x depth) at 96 dpi; stopped by the destructor.
class Xvfb {
public:
    explicit Xvfb(const std::string& screen = "1280x1024x24");
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    const std::string& display_name() const { return display_name_; }

private:
    pid_t pid_ = -1;
    std::string display_name_;
};

}  // namespace xdriver
