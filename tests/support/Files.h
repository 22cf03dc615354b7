#pragma once
// Whole files read into memory, for the tests that compare or search them.

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace support {

// The file's bytes as text; a file that cannot be opened is the test's fault, so it throws.
inline std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::uint8_t> file_bytes(const std::string& path) {
    const std::string text = file_text(path);
    return {text.begin(), text.end()};
}

}  // namespace support
