#pragma once
// What the tests of keyblend-compose share: running it as a script would, and reading what it wrote.

#include <png.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/graphics/bmp/BmpDecoder.h"
#include "tests/support/Files.h"
#include "tests/support/Shell.h"
#include "tests/support/TempDir.h"

namespace compose_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Pixels = std::vector<std::uint32_t>;
using support::quoted;

struct Result {
    int status = -1;  // the exit code, or -1 when a signal ended it
    std::string out, err;
};

// The file's bytes; a file that is not there (yet) reads as empty.
inline std::string read_file(const std::string& path) {
    try {
        return support::file_text(path);
    } catch (const std::runtime_error&) {
        return "";
    }
}

// Runs the command with `arguments` (already quoted) in `folder`, after `setup` (a shell command), and
// through `as` when given (a command that runs its arguments as another user).
inline Result run(const support::TempDir& folder, const std::string& arguments, const std::string& setup = "true",
                  const std::string& as = "") {
    const std::string out = folder.file("stdout"), err = folder.file("stderr");
    const std::string command = "cd " + quoted(folder.path()) + " && " + setup + " && exec " + as +
                                quoted(KEYBLEND_COMPOSE) + " " + arguments + " >" + quoted(out) + " 2>" + quoted(err);
    const int status = std::system(("sh -c " + quoted(command)).c_str());
    Result r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(out);
    r.err = read_file(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

// The picture in a PNG or BMP file's bytes as 0x00RRGGBB, rows from the top; empty when unreadable.
inline Pixels pixels_of(const std::string& bytes, int& width, int& height) {
    Pixels rgb;
    if (bytes.rfind("BM", 0) == 0) {
        bmp::MemorySource source({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        const bmp::DecodeResult decoded = bmp::decode(source);
        if (!decoded.ok()) return {};
        width = decoded.image.width;
        height = decoded.image.height;
        rgb.assign(decoded.image.pixels.get(), decoded.image.pixels.get() + width * height);
        for (std::uint32_t& p : rgb) p &= 0xFFFFFFu;
        return rgb;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) return {};
    image.format = PNG_FORMAT_RGB;
    Bytes raw(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, raw.data(), 0, nullptr) == 0) return {};
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    for (std::size_t i = 0; i + 2 < raw.size(); i += 3) {
        rgb.push_back(std::uint32_t{raw[i]} << 16 | std::uint32_t{raw[i + 1]} << 8 | raw[i + 2]);
    }
    return rgb;
}

inline Pixels patterned(int width, int height, int seed) {
    Pixels rgb;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Some pixels pure black, some near black (kept), the rest coloured.
            const int k = (x * 7 + y * 13 + seed) % 11;
            rgb.push_back(k == 0 ? 0u
                          : k == 1
                              ? 0x000001u
                              : static_cast<std::uint32_t>((x * 37 + seed) % 256 << 16 | (y * 59) % 256 << 8 | k * 20));
        }
    }
    return rgb;
}

// Leftovers of a write: the temporary files the command writes beside OUTPUT.
inline std::vector<std::string> hidden_files(const support::TempDir& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        const std::string name = entry.path().filename().string();
        if (name[0] == '.') names.push_back(name);
    }
    return names;
}

// The README's blocks that compose a folder, each starting "mkdir -p composed": the batch, the loop, the
// many-machine recipe and the job array's slice, in that order.
inline std::vector<std::string> readme_folder_blocks() {
    const std::string readme = read_file(KEYBLEND_SOURCE_DIR "/README.md");
    const std::string start = "```sh\nmkdir -p composed\n";
    std::vector<std::string> blocks;
    for (auto begin = readme.find(start); begin != std::string::npos; begin = readme.find(start, begin + 1)) {
        const auto body = begin + start.find('\n') + 1;
        blocks.push_back(readme.substr(body, readme.find("```", body) - body));
    }
    return blocks;
}

}  // namespace compose_test
