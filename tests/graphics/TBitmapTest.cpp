/*
 * Checks how TBitmap and graphics::BitmapFile read BMP files: which pixels come out, which errors
 * are raised, and what a bitmap still holds after a failed load. Pictures are written with
 * bmpwrite into a temporary folder, loaded, and compared as 32-bit words through ScanLine. Where
 * rows are read in bands, in part or sampled, a whole load of the same file supplies the expected
 * pixels. Some tests shorten or rewrite a file after opening it, so the order of those steps
 * matters. The last test depends on the pool of kept pixel blocks, which it empties first.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/BitmapFile.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/NearestSampling.h"
#include "platform/system/PixelPool.h"
#include "platform/system/SysUtils.h"
#include "tests/support/BitmapPixels.h"
#include "tests/support/MessageOf.h"
#include "tests/support/TempDir.h"
#include "tools/bmpwrite/BmpFields.h"
#include "tools/bmpwrite/BmpWriter.h"
#include "tools/bmpwrite/EmbeddedStreams.h"
#include "tools/bmpwrite/Encoders.h"
#include "tools/bmpwrite/Rows.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using support::message_of;
using support::TempDir;

// The count includes the descriptor that the directory iterator itself holds while it reads, so a
// result is only meaningful when compared with another result of this function.
std::size_t open_descriptors() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Reads the row as 32-bit words whatever PixelFormat reports, since even a picture reported as
// pf24bit is held that way. ScanLine checks y, but nothing checks x.
std::uint32_t pixel(TBitmap& bitmap, int x, int y) { return static_cast<std::uint32_t*>(bitmap.ScanLine(y))[x]; }

// 0x00RRGGBB pixels top row first; the file is 24-bit bottom-up.
void write_picture(const std::string& path, int width, int height, const std::vector<std::uint32_t>& rgb) {
    bmpwrite::write_file(path, bmpwrite::bmp24(width, height, rgb));
}

TEST(TBitmap, StartsEmpty) {
    TBitmap bitmap;
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
    EXPECT_EQ(bitmap.PixelFormat(), pfDevice);
    // With a height of 0 even row 0 is out of range, so no row pointer can be had from an empty
    // bitmap.
    EXPECT_EQ(message_of<EInvalidGraphicOperation>([&] { bitmap.ScanLine(0); }), "Scan line index out of range");
    const HDC handle = bitmap.Canvas()->Handle();
    // The handle exists before any picture does, with null bits and zero sizes. This is an ASSERT
    // because the next lines dereference it.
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
    // Until SetPixelFormat is called the format reported is the one stored in the file, not that
    // of the words in memory.
    EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
    bitmap.SetPixelFormat(pf32bit);
    EXPECT_EQ(bitmap.PixelFormat(), pf32bit);
    EXPECT_EQ(pixel(bitmap, 0, 0), 0x010203u);
    EXPECT_EQ(pixel(bitmap, 1, 0), 0x040506u);
    EXPECT_EQ(pixel(bitmap, 0, 1), 0x070809u);
    EXPECT_EQ(pixel(bitmap, 1, 1), 0x0A0B0Cu);
    // The difference is in words: row 1 starts 2 words, or 8 bytes, after row 0. Rows thus lie
    // top-down in memory with no padding, although the file stores them bottom-up.
    EXPECT_EQ(static_cast<std::uint32_t*>(bitmap.ScanLine(1)) - static_cast<std::uint32_t*>(bitmap.ScanLine(0)), 2);
    for (const int row : {-1, 2}) {
        EXPECT_EQ(message_of<EInvalidGraphicOperation>([&] { bitmap.ScanLine(row); }), "Scan line index out of range");
    }
    // A refused format must leave the current one in place, which the check after it confirms.
    EXPECT_EQ(message_of<EInvalidGraphicOperation>([&] { bitmap.SetPixelFormat(pf24bit); }),
              "Pixel format not supported: only pf32bit can be set");
    EXPECT_EQ(bitmap.PixelFormat(), pf32bit);
}

TEST(TBitmap, ReportsTheStoredPixelFormat) {
    struct Case {
        std::uint16_t bits;
        std::uint32_t compression;
        std::array<std::uint32_t, 4> masks;
        TPixelFormat expected;
    };
    // The bit count alone does not decide the format: 16 bits without masks means five bits a
    // colour and gives pf15bit, while masks with six green bits (0x07E0) give pf16bit.
    const Case cases[] = {
        {1, bmpwrite::BI_RGB, {}, pf1bit},
        {4, bmpwrite::BI_RGB, {}, pf4bit},
        {8, bmpwrite::BI_RGB, {}, pf8bit},
        {16, bmpwrite::BI_RGB, {}, pf15bit},
        {16, bmpwrite::BI_BITFIELDS, {0xF800, 0x07E0, 0x001F, 0}, pf16bit},
        {24, bmpwrite::BI_RGB, {}, pf24bit},
        {32, bmpwrite::BI_RGB, {}, pf32bit},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        bmpwrite::BmpFields fields;
        fields.bit_count = c.bits;
        fields.compression = c.compression;
        fields.masks = c.masks;
        // BMP rows are padded to a multiple of four bytes, so a single pixel takes four bytes at
        // each of these depths, from 1 bit to 32.
        fields.pixel_data.assign(4, 0);
        bmpwrite::write_file(dir.file("f.bmp"), bmpwrite::write_bmp(fields));
        TBitmap bitmap;
        bitmap.LoadFromFile(dir.file("f.bmp"));
        EXPECT_EQ(bitmap.PixelFormat(), c.expected);
    }
}

TEST(TBitmap, FailedLoadKeepsThePictureAndClosesTheFile) {
    TempDir dir;
    write_picture(dir.file("good.bmp"), 1, 1, {0x123456});
    Bytes bad = bmpwrite::bmp24(1, 1, {0});
    // Only the first signature byte is spoilt; the rest stays a valid picture, so the refusal can
    // come from nothing but the signature.
    bad[0] = 'X';
    bmpwrite::write_file(dir.file("bad.bmp"), bad);

    TBitmap bitmap;
    bitmap.LoadFromFile(dir.file("good.bmp"));
    // The address is kept as well as the pixel, to show later that the failed loads left the old
    // buffer in place instead of rebuilding an equal one.
    void* const row = bitmap.ScanLine(0);
    // Taken after the good load and before both failing ones, so a descriptor left open by any of
    // the three kinds of load is not mistaken: only the failing ones can change the count.
    const std::size_t descriptors = open_descriptors();
    // Caught by hand because both the message and the detail are checked: the message is general,
    // and only the detail says that the signature was at fault.
    try {
        bitmap.LoadFromFile(dir.file("bad.bmp"));
        ADD_FAILURE() << "an invalid file loaded";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "Bitmap image is not valid");
        EXPECT_NE(e.Detail().find("signature"), std::string::npos) << e.Detail();
    }
    EXPECT_EQ(message_of<EFOpenError>([&] { bitmap.LoadFromFile(dir.file("missing.bmp")); }),
              "Cannot open file \"" + dir.file("missing.bmp") + "\". No such file or directory");
    EXPECT_EQ(open_descriptors(), descriptors);
    EXPECT_EQ(bitmap.Width(), 1);
    EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
    EXPECT_EQ(bitmap.ScanLine(0), row);
    EXPECT_EQ(pixel(bitmap, 0, 0), 0x123456u);
}

TEST(TBitmap, CanvasHandleDescribesThePixelsAndDrawCopiesClipped) {
    TempDir dir;
    write_picture(dir.file("dest.bmp"), 3, 2, std::vector<std::uint32_t>(6, 0));
    // The high bytes differ from zero so that the comparisons below show whether Draw copies whole
    // words or only their colour.
    bmpwrite::write_file(dir.file("src.bmp"), bmpwrite::bmp32(2, 2, {0x11000001, 0x22000002, 0x33000003, 0x44000004}));
    TBitmap dest, src;
    dest.LoadFromFile(dir.file("dest.bmp"));
    src.LoadFromFile(dir.file("src.bmp"));

    const HDC handle = dest.Canvas()->Handle();
    EXPECT_EQ(handle->bits, dest.ScanLine(0));
    EXPECT_EQ(handle->width, 3);
    EXPECT_EQ(handle->height, 2);
    // The stride is in bytes: 3 pixels of 4 bytes each.
    EXPECT_EQ(handle->stride_bytes, 12);

    dest.Canvas()->Draw(2, -1, &src);  // only the source's bottom-left pixel lands, at 2,0
    dest.Canvas()->Draw(-1, 1, &src);  // only its top-right pixel lands, at 0,1
    dest.Canvas()->Draw(3, 0, &src);   // entirely outside
    std::vector<std::uint32_t> got;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) got.push_back(pixel(dest, x, y));
    }
    EXPECT_EQ(got, (std::vector<std::uint32_t>{0, 0, 0x33000003, 0x22000002, 0, 0}));

    // Row 1 holds 0x22000002, 0, 0 before this call. The shift must give 0x22000002, 0x22000002,
    // 0; a plain copy from left to right would read its own output and fill the whole row. In row
    // 0, 0x33000003 falls off the right edge, and column 0 is not written at all.
    dest.Canvas()->Draw(1, 0, &dest);  // onto itself, overlapping: a shift right
    got.clear();
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) got.push_back(pixel(dest, x, y));
    }
    EXPECT_EQ(got, (std::vector<std::uint32_t>{0, 0, 0, 0x22000002, 0x22000002, 0}));

    // Onto itself moving down, then up: each row must be read before it is overwritten.
    write_picture(dir.file("column.bmp"), 1, 3, {0x000001, 0x000002, 0x000003});
    TBitmap column;
    column.LoadFromFile(dir.file("column.bmp"));
    // The column 1, 2, 3 becomes 1, 1, 2. Copying the top row first would overwrite the 2 before
    // it was read and give 1, 1, 1, so a move down has to start at the bottom.
    column.Canvas()->Draw(0, 1, &column);
    EXPECT_EQ((std::vector<std::uint32_t>{pixel(column, 0, 0), pixel(column, 0, 1), pixel(column, 0, 2)}),
              (std::vector<std::uint32_t>{1, 1, 2}));
    // Moving up needs the opposite order: 1, 1, 2 becomes 1, 2, 2, whereas starting at the bottom
    // would give 2, 2, 2. The last row has no source and keeps its value.
    column.Canvas()->Draw(0, -1, &column);
    EXPECT_EQ((std::vector<std::uint32_t>{pixel(column, 0, 0), pixel(column, 0, 1), pixel(column, 0, 2)}),
              (std::vector<std::uint32_t>{1, 2, 2}));
}

TEST(TBitmap, OpenErrorsCarryThePathAndTheReason) {
    TempDir dir;
    fs::create_directory(dir.file("folder.bmp"));
    ASSERT_EQ(::mkfifo(dir.file("fifo.bmp").c_str(), 0600), 0);
    // The link has an ordinary name in the folder, so the kind of file reported must be that of
    // its target.
    fs::create_symlink("/dev/zero", dir.file("zero.bmp"));
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = dir.file("socket.bmp");
    // The strict comparison leaves room for the terminating zero, which is already there because
    // the address was zero-initialised.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    socket_path.copy(address.sun_path, socket_path.size());
    // Binding is what creates the socket's entry in the file system. Nothing needs to listen on
    // it, as the load must fail before any connection matters.
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    struct Case {
        std::string path;
        const char* text;
    };
    const Case cases[] = {
        {dir.file("missing.bmp"), "No such file or directory"},
        {dir.file("missing/img.bmp"), "No such file or directory"},
        {dir.file("folder.bmp"), "Is a directory"},
        {dir.file("fifo.bmp"), "Is a named pipe, not a regular file"},  // and no wait for a writer
        {dir.file("socket.bmp"), "Is a socket, not a regular file"},
        {"/dev/zero", "Is a device, not a regular file"},
        {dir.file("zero.bmp"), "Is a device, not a regular file"},
        {dir.file("folder.bmp") + std::string("\0.bmp", 5), "Invalid argument"},  // never cut at the NUL (shown \000)
    };
    for (const Case& c : cases) {
        TBitmap bitmap;
        // The expected text goes through printable_name because one path contains a NUL, which the
        // message shows in escaped form.
        EXPECT_EQ(message_of<EFOpenError>([&] { bitmap.LoadFromFile(c.path); }),
                  "Cannot open file \"" + printable_name(c.path) + "\". " + c.text);
    }
    ::close(listening);
}

// Root reads anything, so as root the load runs in a child that has given up its privileges.
TEST(TBitmap, UnreadableFileIsAnOpenError) {
    TempDir dir;
    const std::string path = dir.file("img.bmp");
    write_picture(path, 1, 1, {0});
    // Mode 0 takes the read permission from the owner as well, so an ordinary user who has just
    // written the file cannot open it.
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    const std::string expected = "Cannot open file \"" + path + "\". Permission denied";
    if (::geteuid() != 0) {
        TBitmap bitmap;
        EXPECT_EQ(message_of<EFOpenError>([&] { bitmap.LoadFromFile(path); }), expected);
        return;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must end with _exit. Returning from here would unwind the test and carry on with
    // the remaining tests in a second process. A failed expectation in the child would not reach
    // the parent either, so the exit status carries the result.
    if (child == 0) {
        // The group has to be given up first: once the user is no longer root, the process may not
        // change its group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        TBitmap bitmap;
        ::_exit(message_of<EFOpenError>([&] { bitmap.LoadFromFile(path); }) == expected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status, so WEXITSTATUS may only be read after this
    // check.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong message, 2: could not drop privileges";
}

// Only the bytes the headers declare are read, so a huge file with a small picture in front loads.
TEST(TBitmap, SmallPictureAtTheFrontOfAHugeSparseFileLoads) {
    TempDir dir;
    const std::string path = dir.file("huge.bmp");
    write_picture(path, 2, 1, {0xABCDEF, 0x010203});
    // Truncating to a larger size extends the file with a hole. The 5 GiB are 5,368,709,120 bytes,
    // more than 32 bits can count, which is also why the shift is done on a 64-bit value.
    ASSERT_EQ(::truncate(path.c_str(), std::int64_t{5} << 30), 0);
    TBitmap bitmap;
    bitmap.LoadFromFile(path);
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(pixel(bitmap, 0, 0), 0xABCDEFu);
    EXPECT_EQ(pixel(bitmap, 1, 0), 0x010203u);
}

TEST(TBitmap, FindsTheCodePage1251NameOfAMissingFile) {
    TempDir dir;
    // The name on disk has one byte for each of its six letters, while the UTF-8 name asked for
    // below has two for each. The exact name is therefore missing, and the load succeeds only by
    // trying the other encoding.
    write_picture(dir.file("\xCE\xE1\xEB\xE0\xEA\xE0.bmp"), 1, 1, {0x445566});
    TBitmap bitmap;
    bitmap.LoadFromFile(dir.file("Облака.bmp"));
    EXPECT_EQ(pixel(bitmap, 0, 0), 0x445566u);

    // Neither name exists: the error names the UTF-8 path.
    const std::string missing = dir.file("Тучи.bmp");
    EXPECT_EQ(message_of<EFOpenError>([&] { bitmap.LoadFromFile(missing); }),
              "Cannot open file \"" + missing + "\". No such file or directory");
    // The failed load leaves the picture found under the other name.
    EXPECT_EQ(pixel(bitmap, 0, 0), 0x445566u);
}

// A run-length picture leaves the pixels it skips as the zero word, even in memory that held a picture.
// A picture read band by band is, row for row, what LoadFromFile gives, whatever its storage and the
// bands' height.
TEST(BitmapFile, BandsAreTheRowsOfTheWholeLoad) {
    constexpr int kWidth = 7, kHeight = 9;  // rows of 21 bytes at 24 bits: padded
    std::vector<std::uint32_t> rgb, argb;
    for (std::uint32_t i = 0; i < kWidth * kHeight; ++i) {
        rgb.push_back(i * 0x030507);
        // For the other pixels the high byte is i itself, so i = 1 gives 0x01030507. The bands are
        // thus compared on all 32 bits, with zero words in between.
        argb.push_back(i % 3 == 0 ? 0 : i * 0x01030507);
    }
    bmpwrite::BmpFields palette;  // 8 bits, rows stored top-down
    palette.width = kWidth;
    // A negative height marks rows stored top-down, the reverse of the other two files.
    palette.height = -kHeight;
    palette.bit_count = 8;
    for (std::uint32_t i = 0; i < 16; ++i) palette.palette.push_back(i * 0x100F01);
    for (int y = 0; y < kHeight; ++y) {
        // Each row gets 8 index bytes for 7 pixels, the last being the padding to a multiple of
        // four. The remainder keeps the indices within the 16 palette entries.
        for (int x = 0; x < 8; ++x) palette.pixel_data.push_back(static_cast<std::uint8_t>((x * 3 + y) % 16));
    }
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {{"24 bits, bottom-up", bmpwrite::bmp24(kWidth, kHeight, rgb)},
                 {"32 bits", bmpwrite::bmp32(kWidth, kHeight, argb)},
                 {"8-bit palette, top-down", bmpwrite::write_bmp(palette)}};
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bmpwrite::write_file(dir.file("a.bmp"), c.file);
        TBitmap whole;
        whole.LoadFromFile(dir.file("a.bmp"));
        graphics::BitmapFile rows(dir.file("a.bmp"));
        ASSERT_TRUE(rows.RowsApart());
        ASSERT_EQ(rows.Width(), kWidth);
        ASSERT_EQ(rows.Height(), kHeight);
        // A height of 4 does not divide 9: the bands start at rows 0, 4 and 8 and hold 4, 4 and 1
        // rows, so the short last band is tried too.
        for (const int band_height : {1, 4, kHeight}) {
            for (int top = 0; top < kHeight; top += band_height) {
                const int count = std::min(band_height, kHeight - top);
                std::vector<std::uint32_t> band(static_cast<std::size_t>(kWidth * count));
                // The first argument counts rows from the top of the picture, whichever way the
                // file stores them. The last field is the stride in bytes, 28 for 7 pixels.
                rows.Read(top, {band.data(), kWidth, count, kWidth * 4});
                for (int y = 0; y < count; ++y) {
                    const auto* expected = static_cast<const std::uint32_t*>(whole.ScanLine(top + y));
                    EXPECT_TRUE(std::equal(expected, expected + kWidth, band.begin() + y * kWidth))
                        << "row " << top + y << " in a band of " << band_height;
                }
            }
        }
    }
}

// Opening checks the file as LoadFromFile does, with the same errors; coded rows are not read in bands;
// a file cut short once open fails the band it no longer holds.
TEST(BitmapFile, OpensAsLoadFromFileChecksAndReadsOnlyWhatTheFileHolds) {
    TempDir dir;
    const std::string missing = dir.file("missing.bmp"), refused = dir.file("refused.bmp"), coded = dir.file("rle.bmp"),
                      cut = dir.file("cut.bmp");
    // The signature is right but the file ends after four bytes, before its headers are complete.
    bmpwrite::write_file(refused, Bytes{'B', 'M', 0, 0});
    for (const std::string& file : {missing, refused}) {
        const std::string message = message_of<Exception>([&] { graphics::BitmapFile rows(file); });
        // Without this check the comparison below would also hold if neither way of opening the
        // file raised anything.
        EXPECT_NE(message, "(nothing raised)");
        EXPECT_EQ(message, message_of<Exception>([&] { TBitmap().LoadFromFile(file); }));
    }
    bmpwrite::BmpFields rle;  // 2 x 1: a run of two of palette entry 1, the end of the picture
    rle.width = 2;
    rle.bit_count = 8;
    rle.compression = bmpwrite::BI_RLE8;
    rle.palette = {0, 0xFFFFFF};
    rle.pixel_data = {2, 1, 0, 1};
    bmpwrite::write_file(coded, bmpwrite::write_bmp(rle));
    EXPECT_FALSE(graphics::BitmapFile(coded).RowsApart());

    write_picture(cut, 4, 100, std::vector<std::uint32_t>(400, 0x123456));
    graphics::BitmapFile rows(cut);
    // The 100 rows take 12 bytes each, 1200 in all. Half the file still holds the headers and
    // nearly half the rows, counted from the bottom of the picture.
    fs::resize_file(cut, fs::file_size(cut) / 2);  // rows are stored bottom-up: the top half is gone
    std::vector<std::uint32_t> band(4 * 10);
    // Rows 90 to 99 are the first ones stored, so they are still there and must be read although
    // the file has become too short for the rest.
    rows.Read(90, {band.data(), 4, 10, 16});
    EXPECT_EQ(band, std::vector<std::uint32_t>(40, 0x123456));
    // Row 0 is stored last and is gone. The expected text is taken from a default EReadError, so
    // the test does not fix its wording.
    EXPECT_EQ(message_of<EReadError>([&] {
                  rows.Read(0, {band.data(), 4, 10, 16});
              }),
              message_of<EReadError>([] { throw EReadError(); }));
}

// Whatever fails in a picture's file, the error names that file, so a caller with several files open
// never has to guess which one failed: at opening, in its headers, and in its rows once open.
TEST(BitmapFile, ErrorsNameTheirFile) {
    TempDir dir;
    const std::string missing = dir.file("missing.bmp"), refused = dir.file("refused.bmp"), cut = dir.file("cut.bmp");
    bmpwrite::write_file(refused, Bytes{'B', 'M', 0, 0});
    write_picture(cut, 4, 100, std::vector<std::uint32_t>(400, 0x123456));
    // Catches the common base class, since the failures below are of different types. The text at
    // the end is made a std::string because all returns of a lambda must deduce to the same type.
    const auto file_named = [](const auto& body) {
        try {
            body();
        } catch (const Exception& e) {
            return e.FileName();
        }
        return std::string("(nothing raised)");
    };
    EXPECT_EQ(file_named([&] { graphics::BitmapFile opened(missing); }), missing);
    EXPECT_EQ(file_named([&] { graphics::BitmapFile opened(refused); }), refused);
    // This picture comes from bytes in memory, so there is no path, and the error must carry the
    // name given with the bytes.
    EXPECT_EQ(file_named([&] { graphics::BitmapFile held("-", Bytes{'B', 'M'}); }), "-");
    graphics::BitmapFile rows(cut);
    fs::resize_file(cut, fs::file_size(cut) / 2);
    std::vector<std::uint32_t> band(4 * 10);
    EXPECT_EQ(file_named([&] { rows.Read(0, {band.data(), 4, 10, 16}); }), cut);
    // The same open file is used again after its failed band: a whole load through it must name
    // the file as well.
    EXPECT_EQ(file_named([&] { TBitmap().LoadFromFile(rows); }), cut);
}

// A file that changes while it is loaded gives no picture, whichever way it is read: whole, in part, or
// band by band; the bitmap keeps the picture it held.
TEST(BitmapFile, AFileThatChangedWhileItWasReadIsNoPicture) {
    TempDir dir;
    const std::string path = dir.file("a.bmp");
    // Both pictures have the same dimensions and depth, so the file's length does not betray the
    // change.
    const std::vector<std::uint32_t> old_pixels(40 * 30, 0x102030), new_pixels(40 * 30, 0xA0B0C0);
    const std::function<void(TBitmap&, graphics::BitmapFile&)> loads[] = {
        [](TBitmap& b, graphics::BitmapFile& f) { b.LoadFromFile(f); },
        [](TBitmap& b, graphics::BitmapFile& f) {
            // The fields are the part's left, top, width and height, then the size of the whole
            // picture.
            b.LoadFromFile(f, {5, 5, 10, 10, 40, 30});
        },
        [](TBitmap& b, graphics::BitmapFile& f) { b.LoadFromRows(f, {}); },
    };
    for (const auto& load : loads) {
        write_picture(path, 40, 30, old_pixels);
        // The modification time is moved far into the past before the file is opened. Otherwise
        // both writes could fall within one tick of the file system's clock and leave equal times,
        // and the change could not be seen from them.
        const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), long_ago, 0), 0);
        // Opening has to come between the two writes: the headers are then those of the old
        // picture while the rows on disk are already the new ones.
        graphics::BitmapFile file(path);
        write_picture(path, 40, 30, new_pixels);  // in place, the same size
        TBitmap bitmap;
        // Gives the bitmap a picture of its own first, so that the last check can tell a kept
        // picture from an emptied one.
        bitmap.LoadFromMemory(bmpwrite::bmp24(1, 1, {0x445566}));
        try {
            load(bitmap, file);
            ADD_FAILURE() << "a changed file loaded";
        } catch (const EReadError& error) {
            EXPECT_EQ(error.FileName(), path);
            EXPECT_EQ(error.Reason(), "The file changed while it was read");
        }
        EXPECT_EQ(pixel(bitmap, 0, 0), 0x445566u);
    }
}

// A picture loaded as a stretch over a smaller size samples it keeps only what that stretch takes, and
// scaled over that size it gives what the whole picture gives, pixel for pixel, whatever its coding:
// rows read apart (one or some at a time, a row longer than a read in pieces, pixels smaller than a
// byte), a code stream read through a window of its row (rows longer than the window too), an embedded
// one through a row of scratch (an interlaced PNG's kept rows kept whole until its last pass); along an
// axis where it is not larger, all of it. A part keeps its pixels as the whole has them.
TEST(TBitmap, LoadSampledKeepsWhatTheStretchTakes) {
    const auto colours = [](int width, int height) {
        std::vector<std::uint32_t> rgb;
        for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(width * height); ++i) {
            // The product wraps for the long pictures, which unsigned arithmetic allows. The
            // remainder stays below 0xFFFFFF, so the high byte is zero.
            rgb.push_back(i * 0x010307 % 0xFFFFFF);
        }
        return rgb;
    };
    const auto fields = [](int width, int height, std::uint16_t bits, std::uint32_t compression, Bytes data) {
        bmpwrite::BmpFields f;
        f.width = width;
        f.height = height;
        f.bit_count = bits;
        f.compression = compression;
        f.pixel_data = std::move(data);
        return f;
    };
    // With 37 pixels, a 24-bit row takes 111 bytes and one of padding, and a 1-bit row ends in the
    // middle of a byte.
    constexpr int kW = 37, kH = 23;
    std::vector<std::uint8_t> indices, bits;
    for (int i = 0; i < kW * kH; ++i) {
        // The values go 0, 2, 4, 1, 3 and repeat, so no two neighbours are equal and the coder
        // finds no runs. All stay below the five palette entries.
        indices.push_back(static_cast<std::uint8_t>(i * 7 % 5));
        // The bits go 0, 1, 1, 1, 0, 0 and repeat, which makes runs of three pixels.
        bits.push_back(static_cast<std::uint8_t>(i * 5 / 3 % 2));
    }
    const std::vector<std::uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0x808080};
    bmpwrite::BmpFields rle24 = fields(kW, kH, 24, bmpwrite::BCA_RLE24, bmpwrite::rle24(kW, kH, colours(kW, kH)));
    // The header size has to be set along with the compression, because the numbers for RLE24 and
    // Huffman 1D mean other codings in a Windows header.
    rle24.header_size = bmpwrite::kOs2HeaderSize;
    bmpwrite::BmpFields rle8 = fields(kW, kH, 8, bmpwrite::BI_RLE8, bmpwrite::rle8_over_padding(kW, kH, indices));
    rle8.palette = palette;
    bmpwrite::BmpFields huffman = fields(kW, kH, 1, bmpwrite::BCA_HUFFMAN1D, bmpwrite::huffman_1d(kW, kH, bits));
    huffman.header_size = bmpwrite::kOs2HeaderSize;
    huffman.palette = {0xFFFFFF, 0x000000};
    bmpwrite::BmpFields one_bit = fields(kW, -kH, 1, bmpwrite::BI_RGB, bmpwrite::pack_indexed(kW, kH, bits, 1));
    one_bit.palette = {0x102030, 0xF0E0D0};
    constexpr int kLong = 90000;  // 270,000 bytes a row: more than one read holds, and several windows
    std::vector<std::uint8_t> long_indices, long_bits;
    for (int i = 0; i < kLong * 2; ++i) {
        // Mixes both extremes in one row: in the first thousand of every five thousand pixels each
        // one differs from the next, and the others form long runs. The 1-bit picture does the
        // same with 700 alternating pixels and then 1400 equal ones.
        long_indices.push_back(static_cast<std::uint8_t>(i / 1000 % 5 == 0 ? i * 7 % 5 : i / 3000 % 5));
        long_bits.push_back(static_cast<std::uint8_t>(i / 700 % 3 == 0 ? i % 2 : i / 2100 % 2));
    }
    bmpwrite::BmpFields long_rle8 =
        fields(kLong, 2, 8, bmpwrite::BI_RLE8, bmpwrite::rle8_over_padding(kLong, 2, long_indices));
    long_rle8.palette = palette;
    bmpwrite::BmpFields long_huffman =
        fields(kLong, 2, 1, bmpwrite::BCA_HUFFMAN1D, bmpwrite::huffman_1d(kLong, 2, long_bits));
    long_huffman.header_size = bmpwrite::kOs2HeaderSize;
    long_huffman.palette = {0xFFFFFF, 0x000000};
    const struct {
        const char* name;
        Bytes file;
    } files[] = {
        {"24-bit rows", bmpwrite::bmp24(kW, kH, colours(kW, kH))},
        {"1-bit rows, top-down", bmpwrite::write_bmp(one_bit)},
        {"rows longer than a read", bmpwrite::bmp24(kLong, 3, colours(kLong, 3))},
        {"RLE24", bmpwrite::write_bmp(rle24)},
        {"RLE8", bmpwrite::write_bmp(rle8)},
        {"Huffman 1D", bmpwrite::write_bmp(huffman)},
        {"RLE8 rows longer than a window", bmpwrite::write_bmp(long_rle8)},
        {"Huffman 1D rows longer than a window", bmpwrite::write_bmp(long_huffman)},
        {"embedded PNG, interlaced", bmpwrite::write_bmp(bmpwrite::embedded_picture(
                                         bmpwrite::BI_PNG, kW, kH, bmpwrite::patterned_rgba_png(kW, kH, true)))},
        {"embedded JPEG", bmpwrite::write_bmp(bmpwrite::embedded_picture(bmpwrite::BI_JPEG, kW, kH,
                                                                         bmpwrite::patterned_jpeg(kW, kH, 0)))},
    };
    // Against 37 by 23 these are smaller along both axes, smaller by just one, larger along one
    // axis only (each way), larger along both, and a single pixel.
    const struct { int width, height; } sizes[] = {{5, 4}, {36, 22}, {10, 50}, {80, 7}, {100, 100}, {1, 1}};
    TempDir dir;
    for (const auto& f : files) {
        bmpwrite::write_file(dir.file("p.bmp"), f.file);
        TBitmap whole;
        whole.LoadFromFile(dir.file("p.bmp"));
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::string(f.name) + ", over " + std::to_string(size.width) + " x " +
                         std::to_string(size.height));
            graphics::BitmapFile opened(dir.file("p.bmp"));
            TBitmap sampled;
            sampled.LoadSampled(opened, size.width, size.height);
            support::expect_sampled_as_stretch(sampled, whole, size.width, size.height);
        }
        // A part across the middle third of every row keeps those pixels as the whole has them.
        const int x = whole.Width() / 3, width = std::max(whole.Width() / 3, 1);
        graphics::BitmapFile opened(dir.file("p.bmp"));
        TBitmap part;
        // For a width of 37 the part is 12 pixels wide and starts at column 12, so in 1-bit rows
        // it begins inside a byte. The last two fields repeat the whole size, which means no
        // scaling.
        part.LoadFromFile(opened, {x, 0, width, whole.Height(), whole.Width(), whole.Height()});
        for (int y = 0; y < whole.Height(); ++y) {
            for (int i = 0; i < width; ++i) {
                ASSERT_EQ(pixel(part, i, y), pixel(whole, x + i, y)) << f.name << ": the part's " << i << ", " << y;
            }
        }
    }
}

TEST(TBitmap, ARunLengthPictureLoadedAfterAnotherReadsZeroWhereItSkips) {
    // Drops blocks left by earlier tests, so the one counted below can only be the first bitmap's.
    sys::release_kept_pixels();
    constexpr int kWidth = 1500, kHeight = 1000;  // 6 MB at 32 bits: a kept block
    // No byte of this word is zero, so any part of an old pixel that survives shows up in the
    // checks at the end.
    constexpr std::uint32_t kOld = 0xA5A5A5A5;
    const TempDir dir;
    const std::string opaque = dir.file("opaque.bmp"), coded = dir.file("coded.bmp");
    bmpwrite::write_file(opaque, bmpwrite::bmp32(kWidth, kHeight, std::vector<std::uint32_t>(kWidth * kHeight, kOld)));
    bmpwrite::BmpFields fields;
    fields.width = kWidth;
    fields.height = kHeight;
    fields.bit_count = 8;
    fields.compression = bmpwrite::BI_RLE8;
    fields.palette = {0x000000, 0x123456};
    fields.pixel_data = {3, 1, 0, 1};  // three pixels of colour 1 at the bottom left, then the end
    bmpwrite::write_file(coded, bmpwrite::write_bmp(fields));

    {
        TBitmap first;
        first.LoadFromFile(opaque);
        ASSERT_EQ(*static_cast<std::uint32_t*>(first.ScanLine(0)), kOld);
    }
    // The first bitmap has gone out of scope and its block must now be waiting for reuse. Without
    // one the test would prove nothing.
    ASSERT_GT(sys::kept_pixel_bytes(), 0u);
    TBitmap second;
    second.LoadFromFile(coded);
    // Fresh memory from the system may be zero anyway, so the rows below mean something only if
    // the second picture sits in the old block. This has to be checked while that bitmap is alive.
    ASSERT_EQ(sys::kept_pixel_bytes(), 0u) << "the kept block was not used";
    for (int y = 0; y < kHeight; ++y) {
        const auto* row = static_cast<const std::uint32_t*>(second.ScanLine(y));
        // Run-length rows start at the bottom, so the three coloured pixels belong to row 999 and
        // the other 999 rows are skipped entirely.
        const int coloured = y == kHeight - 1 ? 3 : 0;
        ASSERT_TRUE(std::all_of(row, row + coloured, [](std::uint32_t w) { return w == 0x123456; })) << "row " << y;
        ASSERT_TRUE(std::all_of(row + coloured, row + kWidth, [](std::uint32_t w) { return w == 0; })) << "row " << y;
    }
}

}  // namespace
