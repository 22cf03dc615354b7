// keyblend-bench: the click's steps and the whole click on generated pictures (S, M, L, L32, XL). Each step
// is timed beside a warm copy (memcpy between buffers touched before timing) of the bytes it writes, one
// copy after each of its passes, so both see the same load on a shared machine: "x_copy" is the step's
// time over the copy's. The floor, reading both files into memory plus one copy pass over the bytes the
// click must write (the two 32-bit pictures), both on all cores, gives "x_floor".
//
//   keyblend-bench [--workloads=S,M,L,L32,XL] [--keyed=off|KERNEL] [Google Benchmark flags]
//                  (XL only when named; --keyed picks the blend's path for keyed overlays, off = pixman alone,
//                  KERNEL a name from graphics::keyed_kernels(); an unknown name lists them)
//   keyblend-bench --generate=DIR [--workloads=...]   writes the pictures and exits
//
// KEYBLEND_SIMD=scalar|sse2|ssse3|avx2 in the environment lowers every vector path, the decoder's too.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "bench/ClickPipeline.h"
#include "bench/Workloads.h"
#include "compositing/BlendParameters.h"
#include "compositing/Keying.h"
#include "platform/graphics/AlphaBlend.h"
#include "platform/graphics/KeyedOver.h"
#include "platform/simd/SimdLevel.h"
#include "platform/system/Parallel.h"
#include "platform/system/PixelPool.h"
#include "platform/system/SysUtils.h"
#include "tools/xdriver/ProgramWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Prepared {
    bench::Workload workload;
    bench::WorkloadFiles files;
    std::size_t file_bytes = 0;        // both files
    std::size_t background_bytes = 0;  // each picture at 32 bits
    std::size_t overlay_bytes = 0;
    std::size_t pixel_bytes() const { return background_bytes + overlay_bytes; }
    double floor_seconds = 0;  // measured on first use
};

struct Result {
    double seconds = 0;        // per iteration
    double floor_seconds = 0;  // the floor it is compared with
    double copy_seconds = 0;   // the warm copy of its bytes, per iteration
    std::size_t copy_bytes = 0;
    benchmark::IterationCount iterations = 0;
};

// "step/workload" -> its final runs (one per repetition; the library's shorter trial runs are dropped).
std::map<std::string, std::vector<Result>> results;

void record(const std::string& key, const Result& r) {
    std::vector<Result>& runs = results[key];
    if (!runs.empty() && r.iterations < runs.front().iterations) return;
    if (!runs.empty() && r.iterations > runs.front().iterations) runs.clear();
    runs.push_back(r);
}

// The run of median time among the repetitions.
Result median_run(std::vector<Result> runs) {
    std::sort(runs.begin(), runs.end(), [](const Result& a, const Result& b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2];
}

std::size_t file_size(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
    return static_cast<std::size_t>(st.st_size);
}

// Huge pages, as the pictures get: a copy or the floor must not lose time on page walks the click does not make.
class Buffer {
public:
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { std::free(bytes_); }
    unsigned char* data() { return bytes_; }

    // Touched once here, so that no pass measured later pays for fresh pages.
    void grow(std::size_t size) {
        if (size_ >= size) return;
        constexpr std::size_t kHugePage = std::size_t{2} << 20;
        const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
        std::free(bytes_);
        bytes_ = static_cast<unsigned char*>(std::aligned_alloc(kHugePage, rounded));
        size_ = 0;
        if (bytes_ == nullptr) throw std::bad_alloc();
        ::madvise(bytes_, rounded, MADV_HUGEPAGE);
        std::memset(bytes_, 1, rounded);
        size_ = rounded;
    }

private:
    unsigned char* bytes_ = nullptr;
    std::size_t size_ = 0;
};

// Blocks of a megabyte or more, spread over every processor the click's splits use: the floor and the
// copy must have all the memory bandwidth the click has.
constexpr std::int64_t kSplitBytes = std::int64_t{1} << 20;

// A memcpy between two warm buffers on all cores: what the memory does with a step's bytes, nothing more.
// Both are sized for the largest workload before any benchmark runs.
class WarmCopy {
public:
    void reserve(std::size_t bytes) {
        from_.grow(bytes);
        to_.grow(bytes);
    }
    double once(std::size_t bytes) {
        const auto start = Clock::now();
        sys::split_bands(static_cast<std::int64_t>(bytes), kSplitBytes, [&](std::int64_t begin, std::int64_t end) {
            const auto at = static_cast<std::size_t>(begin);
            std::memcpy(to_.data() + at, from_.data() + at, static_cast<std::size_t>(end - begin));
        });
        benchmark::DoNotOptimize(to_.data());
        benchmark::ClobberMemory();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

private:
    Buffer from_;
    Buffer to_;
};

WarmCopy the_copy;

// The floor's read buffer lives for the whole run and is touched once up front, so the floor never pays
// for fresh pages: it is what the hardware does with the bytes, nothing more. Each file is read in
// blocks on all cores, as the click's decoder reads its rows.
class Floor {
public:
    double measure(Prepared& p) {
        if (p.floor_seconds > 0) return p.floor_seconds;
        read_buffer_.grow(p.file_bytes);
        once(p);
        // The median of enough passes to fill half a second (at least 9): steady on a shared machine.
        std::vector<double> runs;
        double spent = 0;
        while (runs.size() < 9 || (spent < 0.5 && runs.size() < 1000)) {
            runs.push_back(once(p));
            spent += runs.back();
        }
        std::sort(runs.begin(), runs.end());
        p.floor_seconds = runs[runs.size() / 2];
        return p.floor_seconds;
    }

    double once(const Prepared& p) {
        const auto start = Clock::now();
        std::size_t at = read_whole(p.files.background, 0);
        read_whole(p.files.overlay, at);
        const double reading = std::chrono::duration<double>(Clock::now() - start).count();
        return reading + the_copy.once(p.pixel_bytes());
    }

private:
    std::size_t read_whole(const std::string& path, std::size_t at) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw std::runtime_error("cannot open " + path);
        struct stat st {};
        ::fstat(fd, &st);
        const auto size = static_cast<std::int64_t>(st.st_size);
        sys::split_bands(size, kSplitBytes, [&](std::int64_t begin, std::int64_t end) {
            while (begin < end) {
                const ssize_t n = ::pread(fd, read_buffer_.data() + at + static_cast<std::size_t>(begin),
                                          static_cast<std::size_t>(end - begin), begin);
                if (n <= 0) break;
                begin += n;
            }
        });
        ::close(fd);
        return at + static_cast<std::size_t>(size);
    }

    Buffer read_buffer_;
};

Floor the_floor;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Runs `body` in the benchmark loop with a warm copy of `copy_bytes` after each pass (outside the
// library's timing), and keeps both for the counters and the summary.
template <typename Body>
double timed(benchmark::State& state, Prepared& p, const std::string& key, std::size_t copy_bytes, Body&& body) {
    const double floor = the_floor.measure(p);
    double spent = 0;
    double copied = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        body();
        spent += seconds_since(start);
        state.PauseTiming();
        copied += the_copy.once(copy_bytes);
        state.ResumeTiming();
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["x_floor"] = spent / n / floor;
    state.counters["copy_ms"] = copied / n * 1e3;
    state.counters["x_copy"] = spent / copied;
    record(key, {spent / n, floor, copied / n, copy_bytes, state.iterations()});
    return spent / n;
}

void load_and_convert(const std::string& file) {
    TBitmap picture;
    picture.LoadFromFile(file);
    picture.SetPixelFormat(pf32bit);
    benchmark::DoNotOptimize(picture.ScanLine(0));
}

// What the click's pictures are written into: memory the click before gave back (a person's second and
// later clicks), or fresh memory (the first click: the kept blocks are given back before each pass).
enum class Memory { kept, fresh };

// The click again and again in this process. Before each, both files are written anew (not timed), as a
// person changing a picture between clicks would. After each, one floor pass and one warm copy of both
// pictures' bytes, untimed by the library but timed here, so the ratios compare passes made under the
// same load.
void time_clicks(benchmark::State& state, Prepared& p, Memory memory) {
    const std::string key = std::string(memory == Memory::kept ? "repeated_click/" : "first_click/") + p.workload.name;
    the_floor.measure(p);
    {
        TBitmap warm_up;  // the first pass's memory is kept for the next, as after a person's first click
        bench::run_click(p.files.background, p.files.overlay, warm_up);
    }
    bench::ClickTimes sum;
    double click_seconds = 0;
    double floor_seconds = 0;
    double copy_seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench::rewrite_in_place(p.files.background);
        bench::rewrite_in_place(p.files.overlay);
        if (memory == Memory::fresh) sys::release_kept_pixels();
        state.ResumeTiming();
        const auto start = Clock::now();
        {
            TBitmap composed;
            bench::ClickTimes t;
            if (!bench::run_click(p.files.background, p.files.overlay, composed, &t))
                state.SkipWithError("AlphaBlend failed");
            benchmark::DoNotOptimize(composed.ScanLine(0));
            sum.load_background += t.load_background;
            sum.load_overlay += t.load_overlay;
            sum.convert += t.convert;
            sum.key += t.key;
            sum.blend += t.blend;
        }
        click_seconds += seconds_since(start);
        state.PauseTiming();
        floor_seconds += the_floor.once(p);
        copy_seconds += the_copy.once(p.pixel_bytes());
        state.ResumeTiming();
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["x_floor"] = click_seconds / floor_seconds;
    state.counters["x_copy"] = click_seconds / copy_seconds;
    state.counters["floor_ms"] = floor_seconds / n * 1e3;
    state.counters["copy_ms"] = copy_seconds / n * 1e3;
    state.counters["load_bg_ms"] = sum.load_background / n * 1e3;
    state.counters["load_ov_ms"] = sum.load_overlay / n * 1e3;
    state.counters["convert_ms"] = sum.convert / n * 1e3;
    state.counters["key_ms"] = sum.key / n * 1e3;
    state.counters["blend_ms"] = sum.blend / n * 1e3;
    record(key, {click_seconds / n, floor_seconds / n, copy_seconds / n, p.pixel_bytes(), state.iterations()});
}

void register_workload(Prepared& p) {
    const std::string& w = p.workload.name;
    auto add = [&](const std::string& step, auto fn) {
        benchmark::RegisterBenchmark((step + "/" + w).c_str(), fn)->Unit(benchmark::kMillisecond)->UseRealTime();
    };

    add("floor", [&p](benchmark::State& state) {
        timed(state, p, "floor/" + p.workload.name, p.pixel_bytes(), [&] { the_floor.once(p); });
    });
    add("load_convert_background", [&p](benchmark::State& state) {
        timed(state, p, "load_convert_background/" + p.workload.name, p.background_bytes,
              [&] { load_and_convert(p.files.background); });
    });
    add("load_convert_overlay", [&p](benchmark::State& state) {
        timed(state, p, "load_convert_overlay/" + p.workload.name, p.overlay_bytes,
              [&] { load_and_convert(p.files.overlay); });
    });
    add("key", [&p](benchmark::State& state) {
        TBitmap overlay;
        overlay.LoadFromFile(p.files.overlay);
        overlay.SetPixelFormat(pf32bit);
        // Keying is idempotent, so every pass does the same work on the same pixels.
        timed(state, p, "key/" + p.workload.name, p.overlay_bytes, [&] { key_overlay(overlay); });
    });
    add("blend", [&p](benchmark::State& state) {
        TBitmap background;
        TBitmap overlay;
        background.LoadFromFile(p.files.background);
        background.SetPixelFormat(pf32bit);
        overlay.LoadFromFile(p.files.overlay);
        overlay.SetPixelFormat(pf32bit);
        key_overlay(overlay);
        // Blending a keyed overlay again gives the same picture, so passes stay alike.
        timed(state, p, "blend/" + p.workload.name, p.background_bytes, [&] {
            const int ok =
                AlphaBlend(background.Canvas()->Handle(), 0, 0, background.Width(), background.Height(),
                           overlay.Canvas()->Handle(), 0, 0, overlay.Width(), overlay.Height(), kOverlayBlend);
            if (ok == 0) state.SkipWithError("AlphaBlend failed");
        });
    });
    add("paint_prepare", [&p](benchmark::State& state) {
        TBitmap composed;
        bench::run_click(p.files.background, p.files.overlay, composed);
        std::vector<std::uint8_t> line;
        // Painted where a click paints it, in the window's client area; never more of it than that shows.
        const xdriver::Point at = xdriver::kPaintOrigin;
        const xdriver::Rect& window = xdriver::program_window().client;
        const graphics::Rect part = bench::visible_part(composed, at.x, at.y, window.w, window.h);
        const auto shown = static_cast<int>(part.w * part.h);
        const double seconds =
            timed(state, p, "paint_prepare/" + p.workload.name, static_cast<std::size_t>(shown) * 4, [&] {
                benchmark::DoNotOptimize(bench::prepare_visible_rgb(composed, at.x, at.y, window.w, window.h, line));
            });
        // Painting must cost per pixel shown, whatever the picture's size: this stays flat from S to L.
        state.counters["ns_per_shown_px"] = seconds * 1e9 / std::max(shown, 1);
    });
    add("first_click", [&p](benchmark::State& state) { time_clicks(state, p, Memory::fresh); });
    add("repeated_click", [&p](benchmark::State& state) { time_clicks(state, p, Memory::kept); });
}

void print_summary(const std::vector<Prepared>& prepared) {
    const char* steps[] = {"floor", "load_convert_background", "load_convert_overlay", "key",
                           "blend", "paint_prepare",           "first_click",          "repeated_click"};
    std::printf(
        "\nSummary: milliseconds per pass, the median of the repetitions, beside a warm memcpy of the bytes\n"
        "the step writes (the click: both pictures) timed between its passes, and the step's ratio to that\n"
        "copy and to the floor (the click's to floor passes interleaved with its own)\n");
    std::printf("(the blend's path for keyed sources: %s; vector instructions up to %s; %d thread%s)\n",
                graphics::keyed_kernel_name(), simd::name(simd::ceiling()), sys::worker_count(),
                sys::worker_count() == 1 ? "" : "s");
    std::printf("%-4s %-24s %10s %10s %9s %8s %8s\n", "", "step", "ms", "copy ms", "copy MB", "x copy", "x floor");
    for (const Prepared& p : prepared) {
        if (p.floor_seconds <= 0) continue;
        for (const char* s : steps) {
            const auto it = results.find(std::string(s) + "/" + p.workload.name);
            if (it == results.end() || it->second.empty()) continue;
            const Result r = median_run(it->second);
            std::printf("%-4s %-24s %10.3f %10.3f %9.1f %7.2fx %7.2fx\n", p.workload.name.c_str(), s, r.seconds * 1e3,
                        r.copy_seconds * 1e3, static_cast<double>(r.copy_bytes) / 1e6, r.seconds / r.copy_seconds,
                        r.seconds / r.floor_seconds);
        }
    }
}

void remove_tree(const std::string& dir, const std::vector<Prepared>& prepared) {
    for (const Prepared& p : prepared) {
        ::unlink(p.files.background.c_str());
        ::unlink(p.files.overlay.c_str());
    }
    ::rmdir(dir.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::string generate_dir;
    std::string workload_names;
    std::vector<char*> passed{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--generate=", 0) == 0) {
            generate_dir = arg.substr(11);
        } else if (arg.rfind("--workloads=", 0) == 0) {
            workload_names = arg.substr(12);
        } else if (arg.rfind("--keyed=", 0) == 0) {
            const std::string name = arg.substr(8);
            if (name.empty() || !graphics::choose_keyed_kernel(name)) {
                std::string paths = "off";
                for (const graphics::KeyedKernel& k : graphics::keyed_kernels()) {
                    if (simd::processor_runs(k.needs)) paths += std::string(", ") + k.name;
                }
                std::fprintf(stderr, "--keyed=%s: not a path this processor runs (%s)\n", name.c_str(), paths.c_str());
                return 2;
            }
        } else {
            passed.push_back(argv[i]);
        }
    }

    try {
        const std::vector<bench::Workload> workloads = bench::select_workloads(workload_names);
        if (!generate_dir.empty()) {
            for (const bench::Workload& w : workloads) {
                const bench::WorkloadFiles f = bench::write_workload(w, generate_dir);
                std::printf("%s %s %s\n", w.name.c_str(), f.background.c_str(), f.overlay.c_str());
            }
            return 0;
        }

        const char* tmp = std::getenv("TMPDIR");
        std::string dir_template =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/keyblend-bench-XXXXXX";
        if (::mkdtemp(dir_template.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
        const std::string dir = dir_template;

        std::vector<Prepared> prepared;
        prepared.reserve(workloads.size());  // the benchmarks keep references
        for (const bench::Workload& w : workloads) {
            Prepared p{w, bench::write_workload(w, dir)};
            p.file_bytes = file_size(p.files.background) + file_size(p.files.overlay);
            p.background_bytes =
                4 * static_cast<std::size_t>(w.background_width) * static_cast<std::size_t>(w.background_height);
            p.overlay_bytes =
                4 * static_cast<std::size_t>(w.overlay_width) * static_cast<std::size_t>(w.overlay_height);
            prepared.push_back(p);
        }
        for (Prepared& p : prepared) {
            the_copy.reserve(p.pixel_bytes());
            register_workload(p);
        }

        int benchmark_argc = static_cast<int>(passed.size());
        benchmark::Initialize(&benchmark_argc, passed.data());
        if (benchmark::ReportUnrecognizedArguments(benchmark_argc, passed.data())) {
            remove_tree(dir, prepared);
            return 2;
        }
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        print_summary(prepared);
        remove_tree(dir, prepared);
    } catch (...) {
        std::fprintf(stderr, "%s\n", current_exception_message(true).c_str());
        return 1;
    }
    return 0;
}
