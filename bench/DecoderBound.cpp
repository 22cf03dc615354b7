// decoder-bound: what a file costs the decoder against an uncompressed BMP of the same pixel count,
// for the streams whose cost must stay bounded by their picture (text chunks, many scans, a declared
// size the stream does not fill, compressed data past the last row, a stream cut short) and for
// ordinary embedded pictures. Each iteration decodes the case and then the 24-bit BMP of the same size,
// from memory, so both see the same load on a shared machine: "x_bmp" is the case's time over the BMP's.
// A case with no picture of its own compares with 64 x 64. "peak_mib" and "bmp_peak_mib" are the most
// memory each decode adds to the process, measured one after the other in child processes.
//
//   decoder-bound [Google Benchmark flags]

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/bmp/BmpDecoder.h"
#include "tools/bmpwrite/BmpWriter.h"
#include "tools/bmpwrite/EmbeddedStreams.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using namespace bmpwrite;

constexpr int kSide = 2048;

std::size_t pixels_in(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

struct Case {
    std::string name;
    int width, height;  // what the BMP it is compared with holds
    std::function<Bytes()> make;
};

JpegPicture grey_scans(int side) {
    JpegPicture j;
    j.width = side;
    j.height = side;
    j.components = 1;
    j.progressive = true;
    j.scan_per_bit = true;
    j.samples.assign(pixels_in(side, side), 100);
    return j;
}

JpegPicture photo_of(int side, bool progressive) {
    JpegPicture j;
    j.width = side;
    j.height = side;
    j.progressive = progressive;
    j.samples.resize(pixels_in(side, side) * 3);
    for (std::size_t i = 0; i < j.samples.size(); ++i) {
        j.samples[i] = static_cast<std::uint8_t>(i * 7 / 3 + i / (static_cast<std::size_t>(side) * 3) * 5);
    }
    return j;
}

JpegPicture photo(bool progressive) { return photo_of(kSide, progressive); }

// A flat grey picture, so that what the stream adds is all that costs.
PngPicture flat_png(int side) {
    PngPicture p;
    p.width = side;
    p.height = side;
    p.samples.assign(pixels_in(side, side) * 3, 77);
    return p;
}

std::vector<Case> cases() {
    return {
        {"png_64x64_130_ztxt_of_8MiB", 64, 64,
         [] {
             PngPicture p;
             p.width = 64;
             p.height = 64;
             p.samples.assign(64 * 64 * 3, 77);
             return write_bmp(embedded_picture(BI_PNG, 64, 64,
                                               png_with_text_chunks(png_stream(p), "zTXt", std::size_t{8} << 20, 130)));
         }},
        // 316 scans of a 16 x 16 stream declaring the full size: refused at the first scan too many.
        {"jpeg_316_scans_declaring_2048", kSide, kSide,
         [] {
             return write_bmp(
                 embedded_picture(BI_JPEG, kSide, kSide, jpeg_declaring(jpeg_stream(grey_scans(16)), kSide, kSide)));
         }},
        // A few hundred bytes declaring the largest picture the cap allows: refused before allocating.
        {"jpeg_progressive_declaring_23170", 64, 64,
         [] {
             JpegPicture j = grey_scans(8);
             j.scan_per_bit = false;
             return write_bmp(embedded_picture(BI_JPEG, 23170, 23170, jpeg_declaring(jpeg_stream(j), 23170, 23170)));
         }},
        // One pixel whose zlib stream runs on for 1 MiB past its row (a GiB once inflated), in one IDAT
        // chunk; a flat picture, and the same with 1 MiB more in IDAT chunks of 64 KiB.
        {"png_1x1_then_1MiB_deflate", 64, 64,
         [] {
             return write_bmp(embedded_picture(
                 BI_PNG, 1, 1, png_with_data_past_picture(png_stream(flat_png(1)), std::size_t{1} << 20, 0)));
         }},
        {"png_2048_flat", kSide, kSide,
         [] { return write_bmp(embedded_picture(BI_PNG, kSide, kSide, png_stream(flat_png(kSide)))); }},
        {"png_2048_flat_then_1MiB_deflate_in_64KiB_IDATs", kSide, kSide,
         [] {
             return write_bmp(embedded_picture(
                 BI_PNG, kSide, kSide,
                 png_with_data_past_picture(png_stream(flat_png(kSide)), std::size_t{1} << 20, 64 << 10)));
         }},
        // A photo whose scans stop a third of the way through, then its end marker.
        {"jpeg_baseline_2048_cut_at_a_third_with_end", kSide, kSide,
         [] {
             const Bytes whole = jpeg_stream(photo(false));
             const std::size_t data = jpeg_scan_offsets(whole).front();
             return write_bmp(
                 embedded_picture(BI_JPEG, kSide, kSide, jpeg_cut_with_end(whole, data + (whole.size() - data) / 3)));
         }},
        // An 8 x 8 baseline stream declaring 20000 x 20000: its data ends, with its end marker, after the
        // first 16 x 16 pixels.
        {"jpeg_baseline_8x8_declaring_20000", 64, 64,
         [] {
             JpegPicture j = photo_of(8, false);
             return write_bmp(embedded_picture(BI_JPEG, 20000, 20000, jpeg_declaring(jpeg_stream(j), 20000, 20000)));
         }},
        {"jpeg_baseline_2048", kSide, kSide,
         [] { return write_bmp(embedded_picture(BI_JPEG, kSide, kSide, jpeg_stream(photo(false)))); }},
        {"jpeg_progressive_2048", kSide, kSide,
         [] { return write_bmp(embedded_picture(BI_JPEG, kSide, kSide, jpeg_stream(photo(true)))); }},
        {"png_rgba_2048", kSide, kSide,
         [] {
             PngPicture p;
             p.width = kSide;
             p.height = kSide;
             p.colour_type = 6;
             p.samples.resize(std::size_t{kSide} * kSide * 4);
             for (std::size_t i = 0; i < p.samples.size(); ++i)
                 p.samples[i] = static_cast<std::uint16_t>(i * 13 / 7 & 0xFF);
             return write_bmp(embedded_picture(BI_PNG, kSide, kSide, png_stream(p)));
         }},
    };
}

double decode_seconds(const Bytes& file) {
    bmp::MemorySource source(file);
    const auto start = Clock::now();
    const bmp::DecodeResult result = bmp::decode(source);
    benchmark::DoNotOptimize(result.image.pixels.get());
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One line of /proc/self/status in KiB, such as VmRSS or VmHWM.
long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
            return std::stol(line.substr(length + 1));
        }
    }
    return -1;
}

// The most resident memory a decode of `file` adds, in MiB, or -1 where it cannot be measured. It runs in
// a child process that first gives back the memory the parent's decodes left (kept pixel blocks, malloc's
// free pages) and restarts the kernel's high-water mark from what remains.
double peak_mib(const Bytes& file) {
    int out[2];
    if (pipe(out) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        sys::release_kept_pixels();
        malloc_trim(0);
        long added = -1;
        if (std::FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
            const bool reset = std::fputs("5", clear) >= 0;
            if (std::fclose(clear) == 0 && reset) {
                const long before = status_kib("VmRSS");
                bmp::MemorySource source(file);
                const bmp::DecodeResult result = bmp::decode(source);
                benchmark::DoNotOptimize(result.image.pixels.get());
                added = status_kib("VmHWM") - before;
            }
        }
        const bool written = write(out[1], &added, sizeof added) == sizeof added;
        _exit(written ? 0 : 1);
    }
    close(out[1]);
    long added = -1;
    if (child < 0 || read(out[0], &added, sizeof added) != sizeof added) added = -1;
    close(out[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return added < 0 ? -1 : static_cast<double>(added) / 1024;
}

void run_case(benchmark::State& state, const Bytes& file, const Bytes& reference) {
    state.counters["peak_mib"] = peak_mib(file);
    state.counters["bmp_peak_mib"] = peak_mib(reference);
    double case_seconds = 0, reference_seconds = 0;
    for (auto _ : state) {
        const double s = decode_seconds(file);
        state.SetIterationTime(s);
        case_seconds += s;
        reference_seconds += decode_seconds(reference);
    }
    state.counters["x_bmp"] = case_seconds / reference_seconds;
    state.counters["file_kib"] = static_cast<double>(file.size()) / 1024;
    bmp::MemorySource source(file);
    const bmp::DecodeResult result = bmp::decode(source);
    state.SetLabel(result.ok() ? "decoded" : "refused: " + result.error);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    static std::vector<Case> all = cases();
    static std::vector<Bytes> files, references;
    for (const Case& c : all) {
        files.push_back(c.make());
        references.push_back(
            bmp24(c.width, c.height, std::vector<std::uint32_t>(pixels_in(c.width, c.height), 0x336699)));
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
        benchmark::RegisterBenchmark(all[i].name.c_str(),
                                     [i](benchmark::State& state) { run_case(state, files[i], references[i]); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
