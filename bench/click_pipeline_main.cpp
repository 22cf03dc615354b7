// click-pipeline BG OV [--region WxH] [--out FILE] [--repeat N] [--no-checksum]: one click's work on two
// files, without a window; with --region, only the top-left W x H that a client area of that size shows,
// as the window's click does it. Prints each step's time, the peak memory and a checksum of the composed picture;
// --out writes the picture. With --repeat the click runs N times in this process, each file written
// anew with its own bytes before every click after the first (as a person changing a picture between
// clicks would); the first click's steps are shown, then each step's median over the later ones.
// --no-checksum leaves out the checksum, for runs that time the whole process.

#include <sys/resource.h>
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/ClickPipeline.h"
#include "bench/Workloads.h"
#include "platform/system/SysUtils.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: click-pipeline BACKGROUND.bmp OVERLAY.bmp [--region WxH] [--out FILE.bmp] [--repeat N] "
                 "[--no-checksum]\n");
    return 2;
}

void print_ms(const char* what, double seconds) { std::printf("%-16s %9.3f ms\n", what, seconds * 1e3); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Each step's median over the clicks (so the total is the sum of the medians).
bench::ClickTimes median_times(const std::vector<bench::ClickTimes>& runs) {
    const auto step = [&](double bench::ClickTimes::*field) {
        std::vector<double> v;
        for (const auto& r : runs) v.push_back(r.*field);
        return median(v);
    };
    return {step(&bench::ClickTimes::load_background), step(&bench::ClickTimes::load_overlay),
            step(&bench::ClickTimes::convert), step(&bench::ClickTimes::key), step(&bench::ClickTimes::blend)};
}

void print_steps(const bench::ClickTimes& times) {
    print_ms("load background", times.load_background);
    print_ms("load overlay", times.load_overlay);
    print_ms("convert", times.convert);
    print_ms("key", times.key);
    print_ms("blend", times.blend);
    print_ms("total", times.total());
}

}  // namespace

int main(int argc, char** argv) {
    std::string files[2];
    int file_count = 0;
    std::string out;
    long repeat = 1;
    bool checksum = true;
    std::optional<graphics::Rect> region;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-checksum") == 0) {
            checksum = false;
        } else if (std::strcmp(argv[i], "--region") == 0) {
            if (++i == argc) return usage();
            int width = 0, height = 0;
            char tail = 0;
            if (std::sscanf(argv[i], "%dx%d%c", &width, &height, &tail) != 2 || width < 1 || height < 1) return usage();
            region = graphics::Rect{0, 0, width, height};
        } else if (std::strcmp(argv[i], "--out") == 0) {
            if (++i == argc) return usage();
            out = argv[i];
        } else if (std::strcmp(argv[i], "--repeat") == 0) {
            if (++i == argc) return usage();
            char* end = nullptr;
            repeat = std::strtol(argv[i], &end, 10);
            if (*end != '\0' || repeat < 1 || repeat > 100000) return usage();
        } else if (argv[i][0] == '-' || file_count == 2) {
            return usage();
        } else {
            files[file_count++] = argv[i];
        }
    }
    if (file_count != 2) return usage();

    try {
        // Like the program, no picture outlives its click: the last one is kept only for the checks.
        std::unique_ptr<TBitmap> last;
        std::vector<bench::ClickTimes> runs;
        BlendResult ok;
        for (long i = 0; i < repeat; ++i) {
            last.reset();
            if (i > 0) {
                bench::rewrite_in_place(files[0]);
                bench::rewrite_in_place(files[1]);
            }
            auto composed = std::make_unique<TBitmap>();
            bench::ClickTimes t;
            ok = bench::run_click(files[0], files[1], *composed, &t, region ? &*region : nullptr);
            runs.push_back(t);
            last = std::move(composed);
        }
        TBitmap& composed = *last;
        if (runs.size() > 1) {
            std::printf("first click\n");
            print_steps(runs.front());
            runs.erase(runs.begin());
            std::printf("later clicks, median of %zu\n", runs.size());
        }
        print_steps(median_times(runs));
        rusage usage_now{};
        getrusage(RUSAGE_SELF, &usage_now);
        std::printf("%-16s %9.1f MiB\n", "peak rss", static_cast<double>(usage_now.ru_maxrss) / 1024.0);
        if (!ok) {
            std::printf("AlphaBlend failed: %u\n", ok.error);
            return 1;
        }
        std::printf("%-16s %d x %d\n", "size", composed.Width(), composed.Height());
        if (checksum) std::printf("%-16s %016" PRIx64 "\n", "fnv1a64", bench::pixel_checksum(composed));
        if (!out.empty()) {
            bench::write_bmp32(out, *composed.Canvas()->Handle());
        }
    } catch (...) {
        std::fprintf(stderr, "%s\n", current_exception_message(true).c_str());
        return 1;
    }
    return 0;
}
