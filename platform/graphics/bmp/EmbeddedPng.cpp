#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <span>
#include <string>
#include <vector>

#include <png.h>

#include "platform/graphics/bmp/EmbeddedStreams.h"
#include "platform/graphics/bmp/Premultiply.h"
#include "platform/graphics/bmp/Refusal.h"
#include "platform/system/PixelPool.h"

namespace bmp {
namespace {

// The largest picture libpng itself accepts; the header's own size is checked once the stream's is known.
constexpr png_uint_32 kLargestSide = 0x7FFFFFFF;
// Room before each block libpng allocates, for its size; keeps the block 16-byte aligned.
constexpr std::size_t kSizeRoom = 16;
// libpng reads compressed image data in pieces, and once the last row is out it inflates what is left of
// the piece in hand, then the rest of the compressed data, to find its end. A piece of about a thousandth
// of the picture keeps that rest within the picture's own size however far the data runs on (a byte
// inflates to at most 1032), in about a thousand reads at most for an ordinary stream.
constexpr std::uint64_t kPieceOfPicture = 1024;
constexpr std::uint64_t kSmallestPiece = 16, kLargestPiece = 64 * 1024;
// What libpng may read once the last row is out: the end of the compressed data, the CRCs and maybe one
// more chunk's header, a few dozen bytes in an ordinary stream. Anything more is data that runs on past
// the picture, and reading stops there.
constexpr std::uint64_t kReadAfterRows = 32;

// Everything one decode owns, outside the frame that calls setjmp: libpng's errors jump back over
// libpng's frames and ours, so nothing with a destructor may live in them.
struct PngJob {
    png_structp png = nullptr;
    png_infop info = nullptr;

    Source* source = nullptr;
    std::uint64_t next = 0, end = 0;  // the part of the stream not yet read
    const Layout* layout = nullptr;
    const KeptPixels* kept = nullptr;
    std::uint64_t memory_limit = 0, memory_used = 0;
    std::string reason;
    std::exception_ptr thrown;           // a Source's own exception, raised again once libpng is left
    PixelBuffer pixels;                  // the kept, top row first
    PixelBuffer kept_rows;               // the kept rows whole, kept across an interlaced stream's passes
    std::vector<std::uint32_t> scratch;  // otherwise the row libpng writes, of which the kept are kept
    std::uint64_t rows_done = 0;         // rows complete and, when kept, in `pixels`
    bool straight_alpha = false;         // the picture has transparency, in colour not premultiplied
    bool interlaced = false;
    bool reading_rows = false;
    std::uint64_t read_piece = 0;       // the compressed image data libpng reads at a time
    std::uint64_t read_after_rows = 0;  // what libpng has asked for since the last row was out
    bool stopped_after_rows = false;    // and it was stopped there: the picture is whole

    ~PngJob() {
        if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

PngJob& job_of(png_structp png) { return *static_cast<PngJob*>(png_get_error_ptr(png)); }

// What messages call the stream: a PNG file's own, or one inside a BMP file.
std::string stream_name(const Layout& layout) { return layout.standalone ? "PNG" : "embedded PNG"; }

void on_error(png_structp png, png_const_charp message) {
    PngJob& job = job_of(png);
    if (job.reason.empty()) job.reason = stream_name(*job.layout) + ": " + message;
    png_longjmp(png, 1);
}

// Warnings (a damaged ancillary chunk, say) change nothing in the pixels.
void on_warning(png_structp, png_const_charp) {}

// libpng's memory, counted against the limit: a refusal, not an allocation, when a tiny stream
// declares a huge picture. libpng passes over an ancillary chunk it has no memory for, so a refusal
// here is checked for once libpng returns: the limit holds for everything libpng would do.
png_voidp allocate(png_structp png, png_alloc_size_t size) {
    PngJob& job = *static_cast<PngJob*>(png_get_mem_ptr(png));
    if (size > job.memory_limit - job.memory_used) {
        job.reason = stream_name(*job.layout) + " needs more than " + decimal(job.memory_limit) +
                     " bytes of memory to decode beside the picture";
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(size + kSizeRoom));
    if (block == nullptr) return nullptr;
    *reinterpret_cast<png_alloc_size_t*>(block) = size;
    job.memory_used += size;
    return block + kSizeRoom;
}

void release(png_structp png, png_voidp pointer) {
    if (pointer == nullptr) return;
    PngJob& job = *static_cast<PngJob*>(png_get_mem_ptr(png));
    unsigned char* block = static_cast<unsigned char*>(pointer) - kSizeRoom;
    job.memory_used -= *reinterpret_cast<png_alloc_size_t*>(block);
    std::free(block);
}

// The data and CRC of an ancillary chunk other than tRNS: libpng passes over it and checks no CRC there.
bool passed_over(png_structp png) {
    constexpr png_uint_32 kAncillary = 0x20000000;  // bit 5 of the type's first letter
    constexpr png_uint_32 kTrns = 0x74524E53;
    const png_uint_32 where = png_get_io_state(png) & PNG_IO_MASK_LOC;
    const png_uint_32 type = png_get_io_chunk_type(png);
    return (where == PNG_IO_CHUNK_DATA || where == PNG_IO_CHUNK_CRC) && (type & kAncillary) != 0 && type != kTrns;
}

// Every row is out once libpng has passed the last one (of the last pass).
bool rows_complete(const PngJob& job) {
    if (!job.reading_rows) return false;
    if (job.interlaced) return png_get_current_pass_number(job.png) >= 7;
    return png_get_current_row_number(job.png) >= job.layout->height;
}

void read_stream(png_structp png, png_bytep data, std::size_t length) {
    PngJob& job = *static_cast<PngJob*>(png_get_io_ptr(png));
    if (rows_complete(job)) {
        job.read_after_rows += length;
        if (job.read_after_rows > kReadAfterRows) {
            job.stopped_after_rows = true;
            png_longjmp(png, 1);
        }
    }
    if (length > job.end - job.next) {
        const Layout& layout = *job.layout;
        job.reason = layout.standalone
                         ? "PNG file of " + decimal(layout.stream_size) + " bytes ends before its picture does"
                         : "embedded PNG stream of " + decimal(layout.stream_size) + " bytes at offset " +
                               decimal(layout.pixel_offset) + " ends before its picture does";
        png_error(png, "stream ends");
    }
    // Bytes nobody looks at are not read: a stream full of such chunks costs no more than their headers.
    if (passed_over(png)) {
        std::memset(data, 0, length);
        job.next += length;
        return;
    }
    bool read = true;
    try {
        job.source->read(job.next, std::span(data, length));
    } catch (...) {
        job.thrown = std::current_exception();
        read = false;
    }
    if (!read) png_error(png, "read failed");
    job.next += length;
}

// To B,G,R and a fourth byte: 8 bits a channel, palettes and grey expanded, transparency as alpha.
// Returns whether the picture has transparency (an alpha channel or a tRNS chunk).
bool ask_for_bgra(png_structp png, png_infop info) {
    const bool alpha =
        (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_set_expand(png);
    png_set_scale_16(png);  // rounds v * 255 / 65535
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    if (!alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
    return alpha;
}

// Only the chunks that make the pixels are read: IHDR, PLTE, tRNS, IDAT and IEND. libpng passes over
// every other one (text, profiles, ...) without inflating or keeping it, and without the CRC of its
// bytes, which are then not read at all (read_stream).
void skip_ancillary_chunks(png_structp png) {
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_QUIET_USE);
}

// The kept row that picture row y gives, or the kept height when it gives none.
std::uint64_t kept_row(const PngJob& job, std::uint64_t y) { return job.kept->rows.index_of(y); }

// Where libpng writes all of row y's pixels: in place when every pixel is kept; a kept row is kept
// whole while passes still come back to it; any other row is written and forgotten.
std::uint32_t* row_buffer(PngJob& job, std::uint64_t y) {
    const std::uint64_t width = job.layout->width;
    if (job.kept->all()) return job.pixels.get() + y * width;
    if (const std::uint64_t i = kept_row(job, y); job.interlaced && i < job.kept->height()) {
        return job.kept_rows.get() + i * width;
    }
    return job.scratch.data();
}

// Rows up to `end`, whose last pass is over: the kept pixels of each are premultiplied and kept.
void finish_rows(PngJob& job, std::uint64_t end) {
    const KeptPixels& kept = *job.kept;
    for (std::uint64_t y = job.rows_done; y < end; ++y) {
        const std::uint64_t i = kept_row(job, y);
        if (i == kept.height()) continue;
        std::uint32_t* const whole_row = row_buffer(job, y);
        std::uint32_t* const out = job.pixels.get() + i * kept.width();
        if (out != whole_row) kept.keep(whole_row, out);
        if (job.straight_alpha) premultiply_row(out, static_cast<std::size_t>(kept.width()));
    }
    job.rows_done = std::max(job.rows_done, end);
}

// Rows stored interlaced are complete only in the last pass.
void read_picture_rows(PngJob& job, int passes) {
    const std::uint64_t height = job.layout->height;
    for (int pass = 0; pass < passes; ++pass) {
        const bool last = pass == passes - 1;
        for (std::uint64_t y = 0; y < height; ++y) {
            png_read_row(job.png, reinterpret_cast<png_bytep>(row_buffer(job, y)), nullptr);
            if (last) finish_rows(job, y + 1);
        }
    }
}

// The kept pixels' memory, and the rows libpng writes beside it.
void allocate_rows(PngJob& job) {
    const KeptPixels& kept = *job.kept;
    const std::uint64_t whole_width = job.layout->width;
    if (!kept.empty()) job.pixels = allocate_pixels(kept.width() * kept.height(), false);
    if (kept.all()) return;
    job.scratch.resize(static_cast<std::size_t>(whole_width));
    if (job.interlaced && !kept.empty()) job.kept_rows = allocate_pixels(whole_width * kept.height(), false);
}

// The chunks up to the image data. Called where decode_rows is, under the same rule.
[[gnu::noinline]] void read_header(PngJob& job) {
    png_set_read_fn(job.png, &job, read_stream);
    png_set_user_limits(job.png, kLargestSide, kLargestSide);
    png_set_compression_buffer_size(job.png, static_cast<std::size_t>(job.read_piece));
    skip_ancillary_chunks(job.png);
    png_read_info(job.png, job.info);
    if (!job.reason.empty()) fail(job.reason);
}

// The libpng calls. A longjmp from them back to `guarded` must find no object with a destructor alive
// in this frame: temporaries end with their statements, and a size mismatch is thrown as usual.
[[gnu::noinline]] void decode_rows(PngJob& job) {
    const Layout& layout = *job.layout;
    read_header(job);
    const png_uint_32 width = png_get_image_width(job.png, job.info);
    const png_uint_32 height = png_get_image_height(job.png, job.info);
    if (width != layout.width || height != layout.height) {
        fail(stream_name(layout) + " is " + decimal(std::uint64_t{width}) + " x " + decimal(std::uint64_t{height}) +
             " pixels, the header says " + decimal(layout.width) + " x " + decimal(layout.height));
    }
    job.straight_alpha = ask_for_bgra(job.png, job.info);
    job.interlaced = png_get_interlace_type(job.png, job.info) != PNG_INTERLACE_NONE;
    const int passes = png_set_interlace_handling(job.png);
    png_read_update_info(job.png, job.info);
    const std::uint64_t row_bytes = png_get_rowbytes(job.png, job.info);
    if (row_bytes != layout.width * 4) {
        fail(stream_name(layout) + " rows come out as " + decimal(row_bytes) + " bytes, not 4 a pixel");
    }
    allocate_rows(job);
    job.reading_rows = true;
    read_picture_rows(job, passes);
    if (!job.reason.empty()) fail(job.reason);
}

// False when libpng gave up, with job.reason or job.thrown set.
template <void (*work)(PngJob&)>
bool guarded(PngJob& job) {
    if (setjmp(png_jmpbuf(job.png)) != 0) return false;
    work(job);
    return true;
}

// Sets up `job` for the stream `layout` places, and libpng for it.
void start(PngJob& job, Source& source, const Layout& layout, const KeptPixels* kept, std::uint64_t memory_limit) {
    std::array<png_byte, 8> signature{};
    if (layout.stream_size >= signature.size()) source.read(layout.pixel_offset, signature);
    if (png_sig_cmp(signature.data(), 0, signature.size()) != 0) {
        fail(stream_name(layout) + " at offset " + decimal(layout.pixel_offset) +
             " does not start with the PNG signature");
    }
    job.source = &source;
    job.layout = &layout;
    job.kept = kept;
    job.next = layout.pixel_offset;
    job.end = layout.pixel_offset + layout.stream_size;
    job.memory_limit = memory_limit;
    const std::uint64_t picture_bytes = layout.width * layout.height * 4;
    job.read_piece = std::clamp(picture_bytes / kPieceOfPicture, kSmallestPiece, kLargestPiece);
    job.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &job, on_error, on_warning, &job, allocate, release);
    if (job.png != nullptr) job.info = png_create_info_struct(job.png);
    if (job.info == nullptr) {
        if (!job.reason.empty()) fail(job.reason);
        throw std::bad_alloc();
    }
}

}  // namespace

StreamHeader read_png_header(Source& source, std::uint64_t memory_limit) {
    Layout layout;
    layout.standalone = true;
    layout.stream_size = source.size();
    PngJob job;
    start(job, source, layout, nullptr, memory_limit);
    if (!guarded<read_header>(job)) {
        if (job.thrown) std::rethrow_exception(job.thrown);
        fail(job.reason);
    }
    return {png_get_image_width(job.png, job.info), png_get_image_height(job.png, job.info), 1};
}

PixelBuffer read_png(Source& source, const Layout& layout, const KeptPixels& kept, std::uint64_t memory_limit) {
    PngJob job;
    start(job, source, layout, &kept, memory_limit);
    if (!guarded<decode_rows>(job)) {
        if (job.thrown) std::rethrow_exception(job.thrown);
        if (!job.stopped_after_rows || !job.reason.empty()) fail(job.reason);
        // Whatever the data held past the picture is left unread, as the bytes past any other picture
        // are; the last row was left in the middle of its call.
        finish_rows(job, layout.height);
    }
    return std::move(job.pixels);
}

}  // namespace bmp
