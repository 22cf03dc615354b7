// decoder-bound: what a file costs the decoder against an uncompressed BMP of the same pixel count,
// for the streams whose cost must stay bounded by their picture (text chunks, many scans, a declared
// size the stream does not fill) and for ordinary embedded pictures. Each iteration decodes the case and
// then the 24-bit BMP of the same size, from memory, so both see the same load on a shared machine:
// "x_bmp" is the case's time over the BMP's. A case with no picture of its own compares with 64 x 64.
//
//   decoder-bound [Google Benchmark flags]

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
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
    j.samples.assign(static_cast<std::size_t>(side) * side, 100);
    return j;
}

JpegPicture photo(bool progressive) {
    JpegPicture j;
    j.width = kSide;
    j.height = kSide;
    j.progressive = progressive;
    j.samples.resize(std::size_t{kSide} * kSide * 3);
    for (std::size_t i = 0; i < j.samples.size(); ++i) {
        j.samples[i] = static_cast<std::uint8_t>(i * 7 / 3 + i / (kSide * 3) * 5);
    }
    return j;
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

void run_case(benchmark::State& state, const Bytes& file, const Bytes& reference) {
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
        references.push_back(bmp24(c.width, c.height,
                                   std::vector<std::uint32_t>(static_cast<std::size_t>(c.width) * c.height, 0x336699)));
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
