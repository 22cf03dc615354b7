// The file reading under TBitmap::LoadFromFile: the code page 1251 name, what is refused without an
// open, and what a file changed while it is read gives.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/graphics/bmp/BmpDecoder.h"
#include "platform/system/FileStream.h"
#include "platform/system/SysUtils.h"
#include "tests/support/MessageOf.h"
#include "tests/support/TempDir.h"
#include "tools/bmpwrite/BmpWriter.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using support::message_of;
using support::TempDir;
using sys::cp1251_file_name;
using sys::FileStream;

TEST(Cp1251FileName, ConvertsOnlyTheFileNameAndOnlyWhenItCan) {
    struct Case {
        const char* path;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"/opt/Облака.bmp", "/opt/\xCE\xE1\xEB\xE0\xEA\xE0.bmp"},
        {"Облака.bmp", "\xCE\xE1\xEB\xE0\xEA\xE0.bmp"},
        {"/ЁёАЯая", "/\xA8\xB8\xC0\xDF\xE0\xFF"},
        {"/папка/Облака.bmp", "/папка/\xCE\xE1\xEB\xE0\xEA\xE0.bmp"},  // the folder keeps its name
        {"/папка/img.bmp", std::nullopt},                              // nothing to convert
        {"/x/日本.bmp", std::nullopt},                                 // not in the code page
        {"/x/\xD0", std::nullopt},                                     // cut UTF-8
        {"/x/\xC0\xAF", std::nullopt},                                 // overlong UTF-8
        {"/x/Облака\x80.bmp", std::nullopt},                           // a stray continuation byte
        {"/x/Облака\xF0\x9F\x98\x80.bmp", std::nullopt},               // a 4-byte character
        {"/x/\xF0\x90\x90\x90.bmp", std::nullopt},  // U+10410: its low 16 bits are А, the code page lacks it
        // A folder that is not UTF-8, or holds 4-byte characters, keeps its bytes.
        {"/\xFF\xF0\x9F\x98\x80/Облака.bmp", "/\xFF\xF0\x9F\x98\x80/\xCE\xE1\xEB\xE0\xEA\xE0.bmp"},
    };
    for (const Case& c : cases) EXPECT_EQ(cp1251_file_name(c.path), c.expected) << c.path;
}

TEST(FileStream, FileShorterThanWhenOpenedIsAReadError) {
    TempDir dir;
    const std::string path = dir.file("shrinking.bmp");
    bmpwrite::write_file(path, Bytes(100, 7));
    const FileStream file(path);
    EXPECT_EQ(file.size(), 100u);
    ASSERT_EQ(::truncate(path.c_str(), 50), 0);
    Bytes buffer(40);
    file.read_at(0, buffer);
    EXPECT_EQ(buffer, Bytes(40, 7));
    EXPECT_EQ(message_of<EReadError>([&] { file.read_at(40, buffer); }), "Stream read error");
}

// A name that is not a regular file is refused without being opened: a writer waiting on a FIFO never
// sees a reader come, and a device never sees an open. The kernel reports every open in the folder.
TEST(FileStream, NamesThatAreNotRegularFilesAreRefusedWithoutAnOpen) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo.bmp").c_str(), 0600), 0);
    fs::create_directory(dir.file("folder.bmp"));
    bmpwrite::write_file(dir.file("good.bmp"), bmpwrite::bmp24(1, 1, {0}));
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.file("").c_str(), IN_OPEN), 0);

    EXPECT_EQ(message_of<EFOpenError>([&] { FileStream{dir.file("fifo.bmp")}; }),
              "Cannot open file \"" + dir.file("fifo.bmp") + "\". Is a named pipe, not a regular file");
    EXPECT_EQ(message_of<EFOpenError>([&] { FileStream{dir.file("folder.bmp")}; }),
              "Cannot open file \"" + dir.file("folder.bmp") + "\". Is a directory");
    { const FileStream good(dir.file("good.bmp")); }  // shows that the watch sees opens

    std::vector<std::string> opened;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            opened.emplace_back(event->len > 0 ? event->name : "(the folder)");
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    EXPECT_EQ(opened, std::vector<std::string>{"good.bmp"});
}

// Reads a file as LoadFromFile does (the headers, then the pixel data chunk by chunk) and changes
// the file on disk just before the read numbered `change_at`, the moment no outside test can hit.
class ChangingFileSource final : public bmp::Source {
public:
    ChangingFileSource(const FileStream& file, int change_at, std::function<void()> change)
        : file_(file), change_at_(change_at), change_(std::move(change)) {}
    std::uint64_t size() const override { return file_.size(); }
    void read(std::uint64_t offset, std::span<std::uint8_t> out) override {
        if (reads_++ == change_at_) change_();
        file_.read_at(offset, out);
    }
    int reads() const { return reads_; }

private:
    const FileStream& file_;
    int change_at_;
    std::function<void()> change_;
    int reads_ = 0;
};

// A file cut short while it is read is a read error, whichever read meets the cut; one replaced by
// a rename, as editors save, is read to the end as it was opened; one rewritten in place gives
// a picture of rows from the old and the new file, nothing else.
TEST(FileStream, FileChangedAtAnyReadGivesAReadErrorOrPixelsItHeld) {
    TempDir dir;
    const std::string path = dir.file("img.bmp");
    constexpr int kWidth = 500, kHeight = 400;  // pixel data of three read chunks
    const Bytes old_file = bmpwrite::bmp24(kWidth, kHeight, std::vector<std::uint32_t>(kWidth * kHeight, 0x102030));
    const Bytes new_file = bmpwrite::bmp24(kWidth, kHeight, std::vector<std::uint32_t>(kWidth * kHeight, 0xA0B0C0));
    struct Change {
        const char* name;
        std::function<void()> apply;
        enum { read_error, old_picture, old_or_new_rows } outcome;
    };
    const Change changes[] = {
        {"cut to half", [&] { ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(old_file.size() / 2)), 0); },
         Change::read_error},
        {"emptied", [&] { ASSERT_EQ(::truncate(path.c_str(), 0), 0); }, Change::read_error},
        {"replaced by rename",
         [&] {
             bmpwrite::write_file(dir.file("new.bmp"), new_file);
             fs::rename(dir.file("new.bmp"), path);
         },
         Change::old_picture},
        {"rewritten in place", [&] { bmpwrite::write_file(path, new_file); }, Change::old_or_new_rows},
    };
    for (const Change& change : changes) {
        for (int at = 0;; ++at) {
            SCOPED_TRACE(std::string(change.name) + " before read " + std::to_string(at));
            bmpwrite::write_file(path, old_file);
            const FileStream file(path);
            ChangingFileSource source(file, at, change.apply);
            bmp::DecodeResult result;
            bool read_error = false;
            try {
                result = bmp::decode(source);
            } catch (const EReadError&) {
                read_error = true;
            }
            if (source.reads() <= at) {  // every read was made before the change
                EXPECT_GE(at, 4) << "headers and three chunks of pixel data should take several reads";
                break;
            }
            ASSERT_EQ(read_error, change.outcome == Change::read_error);
            if (read_error) continue;
            ASSERT_TRUE(result.ok()) << result.error;
            ASSERT_EQ(result.image.width, kWidth);
            ASSERT_EQ(result.image.height, kHeight);
            for (int y = 0; y < kHeight; ++y) {
                const std::uint32_t* row = result.image.pixels.get() + static_cast<std::ptrdiff_t>(y) * kWidth;
                const std::uint32_t first = row[0];
                const bool allowed =
                    first == 0x102030 || (change.outcome == Change::old_or_new_rows && first == 0xA0B0C0);
                ASSERT_TRUE(allowed) << "row " << y << " holds " << std::hex << first;
                ASSERT_EQ(std::count(row, row + kWidth, first), kWidth) << "row " << y << " is mixed";
            }
        }
    }
}

// After its last read, a file is checked to be the one opened and unchanged: whatever changed it since it
// was opened (its name, its size, its bytes, its times) is a read error that names it and says so;
// a file left alone passes. Its times are set back before it is opened, so that a change made within
// the clock's tick of the open still shows.
TEST(FileStream, AnyChangeSinceTheOpenFailsTheCheckAfterTheLastRead) {
    TempDir dir;
    const std::string path = dir.file("img.bmp");
    const Bytes old_file = bmpwrite::bmp24(8, 8, std::vector<std::uint32_t>(64, 0x102030));
    const Bytes new_file = bmpwrite::bmp24(8, 8, std::vector<std::uint32_t>(64, 0xA0B0C0));
    const struct {
        const char* name;
        std::function<void()> apply;
        bool changed;
    } cases[] = {
        {"left alone", [] {}, false},
        {"read by another", [&] { (void)FileStream(path); }, false},
        {"rewritten in place, the same size", [&] { bmpwrite::write_file(path, new_file); }, true},
        {"cut", [&] { ASSERT_EQ(::truncate(path.c_str(), 10), 0); }, true},
        {"grown", [&] { ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(old_file.size() + 1)), 0); }, true},
        {"touched", [&] { ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0); }, true},
        {"replaced by rename",
         [&] {
             bmpwrite::write_file(dir.file("new.bmp"), old_file);
             fs::rename(dir.file("new.bmp"), path);
         },
         true},
        {"removed", [&] { fs::remove(path); }, true},
    };
    for (const auto& c : cases) {
        bmpwrite::write_file(path, old_file);
        const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), long_ago, 0), 0);
        const FileStream file(path);
        c.apply();
        try {
            file.check_unchanged();
            EXPECT_FALSE(c.changed) << c.name << ": not seen";
        } catch (const EReadError& error) {
            EXPECT_TRUE(c.changed) << c.name << ": seen as a change";
            EXPECT_EQ(error.FileName(), path) << c.name;
            EXPECT_EQ(error.Reason(), "The file changed while it was read") << c.name;
            EXPECT_EQ(error.Message(), "Stream read error") << c.name << ": the window's text";
        }
    }
}

// Whatever a descriptor holds, read whole: from a pipe (which cannot seek, and comes in pieces) and
// from a file, up to the limit and refused one byte past it.
// Everything a descriptor holds, as a stream is read: or nothing when it holds more than `most` bytes
// (one byte past `most` tells a stream of exactly `most` bytes from a longer one).
std::optional<std::vector<std::uint8_t>> read_all(int fd, std::uint64_t most) {
    sys::StreamBytes stream(fd);
    if (stream.hold(most + 1)) return std::nullopt;
    return stream.take();
}

TEST(ReadAll, ReadsAPipeOrAFileUpToTheLimit) {
    std::signal(SIGPIPE, SIG_IGN);  // a refused stream is left unread: its writer gets EPIPE instead
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    const struct {
        std::size_t bytes, most;
    } cases[] = {{0, 10}, {10, 10}, {11, 10}, {3 * kMiB + 7, 4 * kMiB}, {3 * kMiB + 7, 3 * kMiB + 6}};
    const support::TempDir folder("keyblend-read-all");
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes(c.bytes);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        const std::optional<std::vector<std::uint8_t>> expected =
            c.bytes <= c.most ? std::optional(bytes) : std::nullopt;

        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::thread writer([&] {
            for (std::size_t at = 0; at < bytes.size();) {
                const ssize_t put =
                    ::write(ends[1], bytes.data() + at, std::min<std::size_t>(bytes.size() - at, 65536));
                if (put <= 0) break;
                at += static_cast<std::size_t>(put);
            }
            ::close(ends[1]);
        });
        const auto from_pipe = read_all(ends[0], c.most);
        ::close(ends[0]);
        writer.join();
        EXPECT_EQ(from_pipe, expected) << c.bytes << " bytes through a pipe, at most " << c.most;

        bmpwrite::write_file(folder.file("bytes"), bytes);
        const int fd = ::open(folder.file("bytes").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(read_all(fd, c.most), expected) << c.bytes << " bytes from a file, at most " << c.most;
        ::close(fd);
    }
}

}  // namespace
