#pragma once
// Writes R,G,B pictures as PNG files through libpng: the screenshots of scripts/run and the
// program's icons for the desktop.

#include <cstdint>
#include <string>
#include <vector>

namespace pngwrite {

// `rgb` holds width x height pixels as 0x00RRGGBB, row by row from the top. The file is 8 bits a
// channel with no alpha and nothing that changes from run to run. Returns false when it cannot be
// written.
bool write_png(const std::string& path, int width, int height, const std::vector<std::uint32_t>& rgb);

}  // namespace pngwrite
