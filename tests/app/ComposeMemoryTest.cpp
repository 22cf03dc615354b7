// keyblend-compose's memory follows its output, not its inputs: an overlay far larger than the
// background keeps only what the stretch takes of it, in either form and whatever its coding, and a
// picture of one very long row costs little more than its own pixels. Measured on the release build
// (the sanitizers' own memory would hide what is measured) as the peak resident memory the kernel
// counts for the process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tools/bmpwrite/BmpFields.h"
#include "tools/bmpwrite/BmpWriter.h"
#include "tools/bmpwrite/StreamingFile.h"

namespace {

namespace fs = std::filesystem;
using support::TempDir;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

struct Finished {
    int status = -1;  // the exit code, or -1 when a signal ended it
    std::uint64_t peak_bytes = 0;
};

// Runs the release keyblend-compose with `arguments` in `folder`, its output streams to /dev/null.
Finished run(const std::string& folder, const std::vector<std::string>& arguments) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(folder.c_str()) != 0) ::_exit(127);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(KEYBLEND_RELEASE_COMPOSE)};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    Finished result;
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.peak_bytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    return result;
}

// An RLE8 picture whose every pixel a run sets: a few bytes a row for any width.
bmpwrite::BmpFields rle8_picture(int width, int height) {
    bmpwrite::BmpFields f;
    f.width = width;
    f.height = height;
    f.bit_count = 8;
    f.compression = bmpwrite::BI_RLE8;
    for (int i = 0; i < 256; ++i) f.palette.push_back(static_cast<std::uint32_t>(i * 0x010203));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; x += 255) {
            f.pixel_data.push_back(static_cast<std::uint8_t>(std::min(255, width - x)));
            f.pixel_data.push_back(static_cast<std::uint8_t>((x / 255 + y) % 255 + 1));
        }
        f.pixel_data.insert(f.pixel_data.end(), {0, 0});  // end of line
    }
    f.pixel_data.insert(f.pixel_data.end(), {0, 1});  // end of bitmap
    return f;
}

// A 24-bit picture written a row at a time, none of its pixels black.
void write_24bit(const std::string& path, int width, int height) {
    bmpwrite::BmpFields f;
    f.width = width;
    f.height = height;
    bmpwrite::StreamingFile file(path, f);
    file.write_rows([](int y, std::span<std::uint8_t> row) {
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<std::uint8_t>((i + static_cast<std::size_t>(y)) % 250 + 1);
    });
    file.close();
}

class ComposeMemory : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(KEYBLEND_RELEASE_COMPOSE)) {
            const char* required = std::getenv("KEYBLEND_OTHER_BUILDS");
            const std::string missing =
                std::string(KEYBLEND_RELEASE_COMPOSE) + " is missing; it is built by: cmake --build --preset release";
            if (required != nullptr && std::string(required) == "required") FAIL() << missing;
            GTEST_SKIP() << missing;
        }
        fs::create_directory(dir_.file("out"));
    }

    TempDir dir_;
};

// 8000 x 8000 overlays are 256 MB at 32 bits; over 16 x 16 backgrounds only 16 x 16 of each is kept,
// in the single form and in the batch, whether its rows lie apart or come in one run-length stream. So
// is a run-length stream of one row 10,000,000 pixels long (40 MB at 32 bits), whose row the decoder
// never holds whole.
TEST_F(ComposeMemory, AnOverlayLargerThanTheBackgroundCostsWhatTheOutputTakes) {
    constexpr std::uint64_t kBound = 32 * kMiB;  // the process itself and its buffers
    bmpwrite::write_file(dir_.file("bg.bmp"), bmpwrite::bmp24(16, 16, std::vector<std::uint32_t>(256, 0x336699)));
    bmpwrite::write_file(dir_.file("bg2.bmp"), bmpwrite::bmp24(16, 9, std::vector<std::uint32_t>(144, 0x996633)));
    bmpwrite::write_file(dir_.file("rle.bmp"), bmpwrite::write_bmp(rle8_picture(8000, 8000)));
    write_24bit(dir_.file("rows.bmp"), 8000, 8000);
    bmpwrite::write_file(dir_.file("long.bmp"), bmpwrite::write_bmp(rle8_picture(10'000'000, 1)));
    for (const std::string overlay : {"rle.bmp", "rows.bmp", "long.bmp"}) {
        const struct {
            const char* form;
            std::vector<std::string> arguments;
        } runs[] = {
            {"single", {"bg.bmp", overlay, "out/one.png"}},
            {"batch", {"--overlay", overlay, "--output-dir", "out", "bg.bmp", "bg2.bmp"}},
        };
        for (const auto& r : runs) {
            SCOPED_TRACE(overlay + ", " + r.form + " form");
            const Finished done = run(dir_.path(), r.arguments);
            EXPECT_EQ(done.status, 0);
            EXPECT_LE(done.peak_bytes, kBound) << done.peak_bytes / kMiB << " MiB";
        }
    }
}

// A background of one row 60,000,000 pixels long, 240 MB at 32 bits, costs no more than 1.2 times
// that and 50 MiB, to either format: its row is read and written in pieces, not copied whole beside the
// composition.
TEST_F(ComposeMemory, OneVeryLongRowCostsLittleMoreThanItsPixels) {
    constexpr std::uint64_t kWidth = 60'000'000, kBound = kWidth * 4 * 12 / 10 + 50 * kMiB;
    write_24bit(dir_.file("long.bmp"), static_cast<int>(kWidth), 1);
    bmpwrite::write_file(dir_.file("over.bmp"), bmpwrite::bmp24(4, 1, {0, 0x123456, 0, 0x654321}));
    for (const std::string output : {"out/long.bmp", "out/long.png"}) {
        SCOPED_TRACE(output);
        const Finished done = run(dir_.path(), {"long.bmp", "over.bmp", output});
        EXPECT_EQ(done.status, 0);
        EXPECT_LE(done.peak_bytes, kBound) << done.peak_bytes / kMiB << " MiB";
    }
    EXPECT_EQ(fs::file_size(dir_.file("out/long.bmp")), 54 + kWidth * 3);
}

}  // namespace
