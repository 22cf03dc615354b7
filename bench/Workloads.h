#pragma once
// The benchmark's pictures: made from a fixed formula at start, so every run and every machine
// measures the same bytes and no picture has to be kept in the repository.

#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"

namespace bench {

struct Workload {
    std::string name;
    int background_width;
    int background_height;
    int overlay_width;
    int overlay_height;
    int bit_count;  // 24 or 32, for both files
};

// S, M, L (24-bit), L32 (L stored with 32 bits) and XL (a 20000 x 20000 background, 1.6 GB at 32 bits).
const std::vector<Workload>& standard_workloads();
// The standard workloads whose names are listed in `names` ("S,L32"); for "", all but XL, which takes
// 1.2 GB of disk and several GB of memory and is run only when asked for.
std::vector<Workload> select_workloads(const std::string& names);

struct WorkloadFiles {
    std::string background;
    std::string overlay;
};

// Writes the workload's two BMP files as `directory`/<name>-background.bmp and -overlay.bmp.
// The overlay is about 40 % pure black, in round blobs; its other pixels are never pure black.
WorkloadFiles write_workload(const Workload& workload, const std::string& directory);

// Writes the file's own bytes back over it, as a program saving the picture again would: the file is
// changed (its time) and stays in the page cache, so a click after it reads a file just written and
// nothing above the file system can pass for it. Its contents stay as they were, even if interrupted.
void rewrite_in_place(const std::string& path);

// Writes a 32-bit BI_RGB BMP, rows top-down, straight from the surface's rows.
void write_bmp32(const std::string& path, const graphics::Surface& pixels);

}  // namespace bench
