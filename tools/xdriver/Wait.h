#pragma once
// Polling for something another process does: a window to appear, a picture to arrive.

#include <chrono>
#include <functional>

namespace xdriver {

using namespace std::chrono_literals;

// Polls `done` every few milliseconds until it holds or `timeout` passes; returns whether it held.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s);

}  // namespace xdriver
