#pragma once
// What the tests that run commands through /bin/sh share.

#include <string>

namespace support {

// `text` quoted for /bin/sh, whatever it holds.
inline std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace support
