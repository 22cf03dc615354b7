#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/bmp/BmpDecoder.h"
#include "platform/system/FileStream.h"
#include "platform/system/SysUtils.h"
#include "tests/support/BmpWriter.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "keyblend-bitmap-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        fs::permissions(path_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

std::size_t open_descriptors() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

std::uint32_t pixel(TBitmap& bitmap, int x, int y) { return static_cast<std::uint32_t*>(bitmap.ScanLine(y))[x]; }

// 0x00RRGGBB pixels top row first; the file is 24-bit bottom-up.
void write_picture(const std::string& path, int width, int height, const std::vector<std::uint32_t>& rgb) {
    testbmp::write_file(path, testbmp::bmp24(width, height, rgb));
}

template <class Exception, class Body>
std::string message_of(Body body) {
    try {
        body();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(nothing raised)";
}

TEST(TBitmap, StartsEmpty) {
    TBitmap bitmap;
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
    EXPECT_EQ(bitmap.PixelFormat(), pfDevice);
    EXPECT_EQ(message_of<EInvalidGraphicOperation>([&] { bitmap.ScanLine(0); }), "Scan line index out of range");
    const HDC handle = bitmap.Canvas()->Handle();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->bits, nullptr);
    EXPECT_EQ(handle->width, 0);
    EXPECT_EQ(handle->height, 0);
}

TEST(TBitmap, LoadsRowsTopFirstAndConvertsTo32Bits) {
    TempDir dir;
    write_picture(dir.file("a.bmp"), 2, 2, {0x010203, 0x040506, 0x070809, 0x0A0B0C});
    TBitmap bitmap;
    bitmap.LoadFromFile(dir.file("a.bmp"));
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(bitmap.Height(), 2);
    EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
    bitmap.SetPixelFormat(pf32bit);
    EXPECT_EQ(bitmap.PixelFormat(), pf32bit);
    EXPECT_EQ(pixel(bitmap, 0, 0), 0x010203u);
    EXPECT_EQ(pixel(bitmap, 1, 0), 0x040506u);
    EXPECT_EQ(pixel(bitmap, 0, 1), 0x070809u);
    EXPECT_EQ(pixel(bitmap, 1, 1), 0x0A0B0Cu);
    EXPECT_EQ(static_cast<std::uint32_t*>(bitmap.ScanLine(1)) - static_cast<std::uint32_t*>(bitmap.ScanLine(0)), 2);
    for (const int row : {-1, 2}) {
        EXPECT_EQ(message_of<EInvalidGraphicOperation>([&] { bitmap.ScanLine(row); }), "Scan line index out of range");
    }
    EXPECT_NE(message_of<EInvalidGraphicOperation>([&] { bitmap.SetPixelFormat(pf24bit); }), "(nothing raised)");
    EXPECT_EQ(bitmap.PixelFormat(), pf32bit);
}

TEST(TBitmap, ReportsTheStoredPixelFormat) {
    struct Case {
        std::uint16_t bits;
        std::uint32_t compression;
        std::array<std::uint32_t, 4> masks;
        TPixelFormat expected;
    };
    const Case cases[] = {
        {1, testbmp::BI_RGB, {}, pf1bit},
        {4, testbmp::BI_RGB, {}, pf4bit},
        {8, testbmp::BI_RGB, {}, pf8bit},
        {16, testbmp::BI_RGB, {}, pf15bit},
        {16, testbmp::BI_BITFIELDS, {0xF800, 0x07E0, 0x001F, 0}, pf16bit},
        {24, testbmp::BI_RGB, {}, pf24bit},
        {32, testbmp::BI_RGB, {}, pf32bit},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        testbmp::BmpFields fields;
        fields.bit_count = c.bits;
        fields.compression = c.compression;
        fields.masks = c.masks;
        fields.pixel_data.assign(4, 0);
        testbmp::write_file(dir.file("f.bmp"), testbmp::write_bmp(fields));
        TBitmap bitmap;
        bitmap.LoadFromFile(dir.file("f.bmp"));
        EXPECT_EQ(bitmap.PixelFormat(), c.expected);
    }
}

TEST(TBitmap, FailedLoadKeepsThePictureAndClosesTheFile) {
    TempDir dir;
    write_picture(dir.file("good.bmp"), 1, 1, {0x123456});
    Bytes bad = testbmp::bmp24(1, 1, {0});
    bad[0] = 'X';
    testbmp::write_file(dir.file("bad.bmp"), bad);

    TBitmap bitmap;
    bitmap.LoadFromFile(dir.file("good.bmp"));
    void* const row = bitmap.ScanLine(0);
    const std::size_t descriptors = open_descriptors();
    try {
        bitmap.LoadFromFile(dir.file("bad.bmp"));
        ADD_FAILURE() << "an invalid file loaded";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "Bitmap image is not valid");
        EXPECT_NE(e.Detail().find("signature"), std::string::npos) << e.Detail();
    }
    EXPECT_THROW(bitmap.LoadFromFile(dir.file("missing.bmp")), EFOpenError);
    EXPECT_EQ(open_descriptors(), descriptors);
    EXPECT_EQ(bitmap.Width(), 1);
    EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
    EXPECT_EQ(bitmap.ScanLine(0), row);
    EXPECT_EQ(pixel(bitmap, 0, 0), 0x123456u);
}

TEST(TBitmap, CanvasHandleDescribesThePixelsAndDrawCopiesClipped) {
    TempDir dir;
    write_picture(dir.file("dest.bmp"), 3, 2, std::vector<std::uint32_t>(6, 0));
    testbmp::write_file(dir.file("src.bmp"), testbmp::bmp32(2, 2, {0x11000001, 0x22000002, 0x33000003, 0x44000004}));
    TBitmap dest, src;
    dest.LoadFromFile(dir.file("dest.bmp"));
    src.LoadFromFile(dir.file("src.bmp"));

    const HDC handle = dest.Canvas()->Handle();
    EXPECT_EQ(handle->bits, dest.ScanLine(0));
    EXPECT_EQ(handle->width, 3);
    EXPECT_EQ(handle->height, 2);
    EXPECT_EQ(handle->stride_bytes, 12);

    dest.Canvas()->Draw(2, -1, &src);  // only the source's bottom-left pixel lands, at 2,0
    dest.Canvas()->Draw(-1, 1, &src);  // only its top-right pixel lands, at 0,1
    dest.Canvas()->Draw(3, 0, &src);   // entirely outside
    std::vector<std::uint32_t> got;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) got.push_back(pixel(dest, x, y));
    }
    EXPECT_EQ(got, (std::vector<std::uint32_t>{0, 0, 0x33000003, 0x22000002, 0, 0}));

    dest.Canvas()->Draw(1, 0, &dest);  // onto itself, overlapping: a shift right
    got.clear();
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) got.push_back(pixel(dest, x, y));
    }
    EXPECT_EQ(got, (std::vector<std::uint32_t>{0, 0, 0, 0x22000002, 0x22000002, 0}));
}

TEST(TBitmap, OpenErrorsCarryThePathAndTheSystemText) {
    TempDir dir;
    fs::create_directory(dir.file("folder.bmp"));
    ASSERT_EQ(::mkfifo(dir.file("fifo.bmp").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir.file("zero.bmp"));
    struct Case {
        std::string path;
        const char* text;
    };
    const Case cases[] = {
        {dir.file("missing.bmp"), "No such file or directory"},
        {dir.file("missing/img.bmp"), "No such file or directory"},
        {dir.file("folder.bmp"), "Is a directory"},
        {dir.file("fifo.bmp"), "No such device or address"},  // and no wait for a writer
        {"/dev/zero", "No such device or address"},
        {dir.file("zero.bmp"), "No such device or address"},
        {dir.file("folder.bmp") + std::string("\0.bmp", 5), "Invalid argument"},  // never cut at the NUL
    };
    for (const Case& c : cases) {
        TBitmap bitmap;
        EXPECT_EQ(message_of<EFOpenError>([&] { bitmap.LoadFromFile(c.path); }),
                  "Cannot open file \"" + c.path + "\". " + c.text);
    }
}

// Root reads anything, so as root the load runs in a child that has given up its privileges.
TEST(TBitmap, UnreadableFileIsAnOpenError) {
    TempDir dir;
    const std::string path = dir.file("img.bmp");
    write_picture(path, 1, 1, {0});
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    const std::string expected = "Cannot open file \"" + path + "\". Permission denied";
    if (::geteuid() != 0) {
        TBitmap bitmap;
        EXPECT_EQ(message_of<EFOpenError>([&] { bitmap.LoadFromFile(path); }), expected);
        return;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        TBitmap bitmap;
        ::_exit(message_of<EFOpenError>([&] { bitmap.LoadFromFile(path); }) == expected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong message, 2: could not drop privileges";
}

// Only the bytes the headers declare are read, so a huge file with a small picture in front loads.
TEST(TBitmap, SmallPictureAtTheFrontOfAHugeSparseFileLoads) {
    TempDir dir;
    const std::string path = dir.file("huge.bmp");
    write_picture(path, 2, 1, {0xABCDEF, 0x010203});
    ASSERT_EQ(::truncate(path.c_str(), std::int64_t{5} << 30), 0);
    TBitmap bitmap;
    bitmap.LoadFromFile(path);
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(pixel(bitmap, 0, 0), 0xABCDEFu);
    EXPECT_EQ(pixel(bitmap, 1, 0), 0x010203u);
}

TEST(TBitmap, FindsTheCodePage1251NameOfAMissingFile) {
    TempDir dir;
    write_picture(dir.file("\xCE\xE1\xEB\xE0\xEA\xE0.bmp"), 1, 1, {0x445566});
    TBitmap bitmap;
    bitmap.LoadFromFile(dir.file("Облака.bmp"));
    EXPECT_EQ(pixel(bitmap, 0, 0), 0x445566u);

    // Neither name exists: the error names the UTF-8 path.
    const std::string missing = dir.file("Тучи.bmp");
    EXPECT_EQ(message_of<EFOpenError>([&] { bitmap.LoadFromFile(missing); }),
              "Cannot open file \"" + missing + "\". No such file or directory");
    EXPECT_EQ(pixel(bitmap, 0, 0), 0x445566u);
}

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
        {"/папка/img.bmp", std::nullopt},                               // nothing to convert
        {"/x/日本.bmp", std::nullopt},                                  // not in the code page
        {"/x/\xD0", std::nullopt},                                      // cut UTF-8
        {"/x/\xC0\xAF", std::nullopt},                                  // overlong UTF-8
    };
    for (const Case& c : cases) EXPECT_EQ(sys::cp1251_file_name(c.path), c.expected) << c.path;
}

TEST(FileStream, FileShorterThanWhenOpenedIsAReadError) {
    TempDir dir;
    const std::string path = dir.file("shrinking.bmp");
    testbmp::write_file(path, Bytes(100, 7));
    const sys::FileStream file(path);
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
    write_picture(dir.file("good.bmp"), 1, 1, {0});
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.file("").c_str(), IN_OPEN), 0);

    EXPECT_THROW(sys::FileStream{dir.file("fifo.bmp")}, EFOpenError);
    EXPECT_THROW(sys::FileStream{dir.file("folder.bmp")}, EFOpenError);
    { const sys::FileStream good(dir.file("good.bmp")); }  // shows that the watch sees opens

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
    ChangingFileSource(const sys::FileStream& file, int change_at, std::function<void()> change)
        : file_(file), change_at_(change_at), change_(std::move(change)) {}
    std::uint64_t size() const override { return file_.size(); }
    void read(std::uint64_t offset, std::span<std::uint8_t> out) override {
        if (reads_++ == change_at_) change_();
        file_.read_at(offset, out);
    }
    int reads() const { return reads_; }

private:
    const sys::FileStream& file_;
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
    constexpr int width = 500, height = 400;  // pixel data of three read chunks
    const Bytes old_file = testbmp::bmp24(width, height, std::vector<std::uint32_t>(width * height, 0x102030));
    const Bytes new_file = testbmp::bmp24(width, height, std::vector<std::uint32_t>(width * height, 0xA0B0C0));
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
             testbmp::write_file(dir.file("new.bmp"), new_file);
             fs::rename(dir.file("new.bmp"), path);
         },
         Change::old_picture},
        {"rewritten in place", [&] { testbmp::write_file(path, new_file); }, Change::old_or_new_rows},
    };
    for (const Change& change : changes) {
        for (int at = 0;; ++at) {
            SCOPED_TRACE(std::string(change.name) + " before read " + std::to_string(at));
            testbmp::write_file(path, old_file);
            const sys::FileStream file(path);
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
            ASSERT_EQ(result.image.width, width);
            ASSERT_EQ(result.image.height, height);
            for (int y = 0; y < height; ++y) {
                const std::uint32_t* row = result.image.pixels.get() + static_cast<std::ptrdiff_t>(y) * width;
                const std::uint32_t first = row[0];
                const bool allowed = first == 0x102030 || (change.outcome == Change::old_or_new_rows && first == 0xA0B0C0);
                ASSERT_TRUE(allowed) << "row " << y << " holds " << std::hex << first;
                ASSERT_EQ(std::count(row, row + width, first), width) << "row " << y << " is mixed";
            }
        }
    }
}

}  // namespace
