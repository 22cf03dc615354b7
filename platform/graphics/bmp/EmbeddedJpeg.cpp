#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <span>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <jerror.h>

#include "platform/graphics/bmp/EmbeddedStreams.h"
#include "platform/graphics/bmp/PixelMemory.h"
#include "platform/graphics/bmp/Refusal.h"

#if !defined(JCS_EXTENSIONS)
#error "libjpeg-turbo's extended colour spaces are needed"
#endif

namespace bmp {
namespace {

constexpr std::size_t kReadBytes = 64 * 1024;
// Each scan of a progressive stream passes over the whole picture, and a few bytes make one: more
// than this many would make a tiny file take minutes. Encoders write about ten.
constexpr int kMaxScans = 256;

// Everything one decode owns, outside the frame that calls setjmp: libjpeg's error exit jumps back
// over libjpeg's frames and ours, so nothing with a destructor may live in them.
struct JpegJob {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_source_mgr input{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};

    Source* source = nullptr;
    std::uint64_t next = 0, end = 0;  // the part of the stream not yet read
    std::vector<std::uint8_t> buffer;
    const Layout* layout = nullptr;
    std::uint64_t memory_limit = 0;
    std::string reason;
    std::exception_ptr thrown;  // a Source's own exception, raised again once libjpeg is left
    PixelBuffer pixels;

    // Safe whatever happened: a struct never created, or half created, holds no memory manager.
    ~JpegJob() { jpeg_destroy_decompress(&info); }
};

JpegJob& job_of(j_common_ptr info) { return *static_cast<JpegJob*>(info->client_data); }

[[noreturn]] void stop(JpegJob& job) { std::longjmp(job.jump, 1); }

void on_error(j_common_ptr info) {
    JpegJob& job = job_of(info);
    if (job.reason.empty()) {
        if (info->err->msg_code == JERR_NO_BACKING_STORE) {  // what a buffer beyond the memory limit asks for
            job.reason = "embedded JPEG needs more than " + decimal(job.memory_limit) + " bytes of memory to decode";
        } else {
            char message[JMSG_LENGTH_MAX] = {};
            (*info->err->format_message)(info, message);
            job.reason = std::string("embedded JPEG: ") + message;
        }
    }
    stop(job);
}

// Warnings about damaged data change nothing: the picture is what libjpeg's default decode makes.
void ignore_message(j_common_ptr) {}

void count_scans(j_common_ptr info) {
    JpegJob& job = job_of(info);
    if (job.info.input_scan_number > kMaxScans) {
        job.reason = "embedded JPEG has more than " + decimal(std::uint64_t{kMaxScans}) + " scans";
        stop(job);
    }
}

void start_reading(j_decompress_ptr) {}
void finish_reading(j_decompress_ptr) {}

boolean fill_input(j_decompress_ptr info) {
    JpegJob& job = job_of(reinterpret_cast<j_common_ptr>(info));
    if (job.next == job.end) {
        job.reason = "embedded JPEG stream of " + decimal(job.layout->stream_size) + " bytes at offset " +
                     decimal(job.layout->pixel_offset) + " ends before its picture does";
        stop(job);
    }
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(job.end - job.next, kReadBytes));
    bool read = true;
    try {
        job.source->read(job.next, std::span(job.buffer.data(), count));
    } catch (...) {
        job.thrown = std::current_exception();
        read = false;
    }
    if (!read) stop(job);
    job.next += count;
    info->src->next_input_byte = job.buffer.data();
    info->src->bytes_in_buffer = count;
    return TRUE;
}

void skip_input(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    JpegJob& job = job_of(reinterpret_cast<j_common_ptr>(info));
    auto skip = static_cast<std::uint64_t>(count);
    const std::uint64_t buffered = info->src->bytes_in_buffer;
    if (skip <= buffered) {
        info->src->next_input_byte += skip;
        info->src->bytes_in_buffer -= skip;
        return;
    }
    skip -= buffered;
    info->src->bytes_in_buffer = 0;
    job.next += std::min(skip, job.end - job.next);
}

void prepare(JpegJob& job, Source& source, const Layout& layout, std::uint64_t memory_limit) {
    job.source = &source;
    job.memory_limit = memory_limit;
    job.layout = &layout;
    job.next = layout.pixel_offset;
    job.end = layout.pixel_offset + layout.stream_size;
    job.buffer.resize(kReadBytes);
    job.info.err = jpeg_std_error(&job.errors);
    job.errors.error_exit = on_error;
    job.errors.output_message = ignore_message;
    job.info.client_data = &job;
    job.input.init_source = start_reading;
    job.input.fill_input_buffer = fill_input;
    job.input.skip_input_data = skip_input;
    job.input.resync_to_restart = jpeg_resync_to_restart;
    job.input.term_source = finish_reading;
    job.progress.progress_monitor = count_scans;
}

// The libjpeg calls. A longjmp from them back to `guarded` must find no object with a destructor alive
// in this frame: temporaries end with their statements, and a size mismatch is thrown as usual.
[[gnu::noinline]] void decode_rows(JpegJob& job) {
    jpeg_create_decompress(&job.info);
    // Above this, whole-picture buffers (progressive streams) fail instead of growing.
    job.info.mem->max_memory_to_use = static_cast<long>(job.memory_limit);
    job.info.src = &job.input;
    job.info.progress = &job.progress;
    jpeg_read_header(&job.info, TRUE);
    const Layout& layout = *job.layout;
    if (job.info.image_width != layout.width || job.info.image_height != layout.height) {
        fail("embedded JPEG is " + decimal(std::uint64_t{job.info.image_width}) + " x " +
             decimal(std::uint64_t{job.info.image_height}) + " pixels, the header says " + decimal(layout.width) +
             " x " + decimal(layout.height));
    }
    job.info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&job.info);
    job.pixels = allocate_pixels(layout.width * layout.height, false);
    while (job.info.output_scanline < job.info.output_height) {
        std::uint32_t* row = job.pixels.get() + std::uint64_t{job.info.output_scanline} * layout.width;
        JSAMPROW rows[1] = {reinterpret_cast<JSAMPROW>(row)};
        jpeg_read_scanlines(&job.info, rows, 1);
        for (std::uint64_t x = 0; x < layout.width; ++x) row[x] &= 0x00FFFFFF;  // libjpeg's X byte is 255
    }
}

// False when libjpeg gave up, with job.reason or job.thrown set.
bool guarded(JpegJob& job) {
    if (setjmp(job.jump) != 0) return false;
    decode_rows(job);
    return true;
}

}  // namespace

PixelBuffer read_jpeg(Source& source, const Layout& layout, std::uint64_t memory_limit) {
    JpegJob job;
    prepare(job, source, layout, memory_limit);
    if (!guarded(job)) {
        if (job.thrown) std::rethrow_exception(job.thrown);
        fail(job.reason);
    }
    return std::move(job.pixels);
}

}  // namespace bmp
