#pragma once
// What the decoder's parts rely on to refuse a file: one exception carrying the reason, and the texts
// that name a field's value in it.

#include <cstdint>
#include <cstdio>
#include <string>

namespace bmp {

// Thrown by the decoder's parts and caught by decode(), which hands the reason to its caller.
struct Failure {
    std::string reason;
};

[[noreturn]] inline void fail(std::string reason) { throw Failure{std::move(reason)}; }

inline std::string decimal(std::uint64_t v) { return std::to_string(v); }
inline std::string decimal(std::int64_t v) { return std::to_string(v); }

inline std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

}  // namespace bmp
