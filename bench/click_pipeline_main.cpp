// click-pipeline BG OV [--out FILE]: one click's work on two files, without a window. Prints each
// step's time, the peak memory and a checksum of the composed picture; --out writes the picture.

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <sys/resource.h>

#include "bench/ClickPipeline.h"
#include "bench/Workloads.h"
#include "platform/system/SysUtils.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: click-pipeline BACKGROUND.bmp OVERLAY.bmp [--out FILE.bmp]\n");
    return 2;
}

void print_ms(const char* what, double seconds) { std::printf("%-16s %9.3f ms\n", what, seconds * 1e3); }

}  // namespace

int main(int argc, char** argv) {
    std::string files[2];
    int file_count = 0;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0) {
            if (++i == argc) return usage();
            out = argv[i];
        } else if (argv[i][0] == '-' || file_count == 2) {
            return usage();
        } else {
            files[file_count++] = argv[i];
        }
    }
    if (file_count != 2) return usage();

    try {
        TBitmap composed;
        bench::ClickTimes times;
        const int ok = bench::run_click(files[0], files[1], composed, &times);
        rusage usage_now{};
        getrusage(RUSAGE_SELF, &usage_now);
        print_ms("load background", times.load_background);
        print_ms("load overlay", times.load_overlay);
        print_ms("convert", times.convert);
        print_ms("key", times.key);
        print_ms("blend", times.blend);
        print_ms("total", times.total());
        std::printf("%-16s %9.1f MiB\n", "peak rss", static_cast<double>(usage_now.ru_maxrss) / 1024.0);
        if (ok == 0) {
            std::printf("AlphaBlend failed: %u\n", GetLastError());
            return 1;
        }
        std::printf("%-16s %d x %d\n", "size", composed.Width(), composed.Height());
        std::printf("%-16s %016" PRIx64 "\n", "fnv1a64", bench::pixel_checksum(composed));
        if (!out.empty()) {
            bench::write_bmp32(out, *composed.Canvas()->Handle());
        }
    } catch (const EInvalidGraphic& e) {
        std::fprintf(stderr, "%s (%s)\n", e.Message().c_str(), e.Detail().c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
