#include "app/JpegWriter.h"

#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#if !defined(JCS_EXTENSIONS)
#error "libjpeg-turbo's extended colour spaces are needed"
#endif

namespace picture_file {
namespace {

// libjpeg's own bound on a side (JPEG_MAX_DIMENSION), said before it is met.
constexpr int kLargestSide = 65500;
constexpr std::size_t kOutputBytes = std::size_t{64} << 10;
// At this quality and above each colour keeps its full resolution, as the quality asks for detail;
// below it colour is kept at half the resolution both ways, as most writers do.
constexpr int kFullColourFrom = 90;

// Everything one picture's compression owns, outside the frames that call setjmp: libjpeg's errors jump
// back over its frames and ours, so nothing with a destructor may live in them.
struct JpegJob {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_destination_mgr destination{};
    std::jmp_buf jump{};
    std::FILE* out = nullptr;
    std::vector<JOCTET> buffer;
    std::vector<JSAMPROW> rows;  // one band's
    std::string reason;          // why it stopped: a write's own reason, or libjpeg's words

    // Safe whatever happened: a struct never created, or half created, holds no memory manager.
    ~JpegJob() { jpeg_destroy_compress(&info); }
};

JpegJob& job_of(j_common_ptr info) { return *static_cast<JpegJob*>(info->client_data); }

[[noreturn]] void on_error(j_common_ptr info) {
    JpegJob& job = job_of(info);
    if (job.reason.empty()) {
        char message[JMSG_LENGTH_MAX] = {};
        (*info->err->format_message)(info, message);
        job.reason = std::string("libjpeg: ") + message;
    }
    std::longjmp(job.jump, 1);
}

void ignore_message(j_common_ptr, int) {}

void start_output(j_compress_ptr info) {
    JpegJob& job = job_of(reinterpret_cast<j_common_ptr>(info));
    info->dest->next_output_byte = job.buffer.data();
    info->dest->free_in_buffer = job.buffer.size();
}

// Writes `size` bytes of the buffer; a failed write keeps the system's reason and leaves libjpeg.
void write_out(JpegJob& job, std::size_t size) {
    errno = 0;
    if (size > 0 && std::fwrite(job.buffer.data(), 1, size, job.out) != size) {
        job.reason = reason_of_failed_write();
        std::longjmp(job.jump, 1);
    }
}

boolean flush_output(j_compress_ptr info) {
    JpegJob& job = job_of(reinterpret_cast<j_common_ptr>(info));
    write_out(job, job.buffer.size());
    start_output(info);
    return TRUE;
}

void end_output(j_compress_ptr info) {
    JpegJob& job = job_of(reinterpret_cast<j_common_ptr>(info));
    write_out(job, job.buffer.size() - info->dest->free_in_buffer);
}

// The libjpeg calls, each a frame of its own that holds nothing with a destructor.
[[gnu::noinline]] bool start(JpegJob& job, int width, int height, int quality) {
    if (setjmp(job.jump) != 0) return false;
    jpeg_create_compress(&job.info);
    job.info.dest = &job.destination;
    job.info.image_width = static_cast<JDIMENSION>(width);
    job.info.image_height = static_cast<JDIMENSION>(height);
    job.info.input_components = 4;
    job.info.in_color_space = JCS_EXT_BGRX;  // the composition's own words, B,G,R and a byte unused
    jpeg_set_defaults(&job.info);
    jpeg_set_quality(&job.info, quality, TRUE);
    if (quality >= kFullColourFrom) {
        for (int c = 0; c < job.info.num_components; ++c) {
            job.info.comp_info[c].h_samp_factor = 1;
            job.info.comp_info[c].v_samp_factor = 1;
        }
    }
    jpeg_start_compress(&job.info, TRUE);
    return true;
}

[[gnu::noinline]] bool write_rows(JpegJob& job, JDIMENSION count) {
    if (setjmp(job.jump) != 0) return false;
    for (JDIMENSION done = 0; done < count;)
        done += jpeg_write_scanlines(&job.info, job.rows.data() + done, count - done);
    return true;
}

[[gnu::noinline]] bool finish(JpegJob& job) {
    if (setjmp(job.jump) != 0) return false;
    jpeg_finish_compress(&job.info);
    return true;
}

class JpegWriter final : public BandWriter {
public:
    JpegWriter(std::FILE* out, const WriteOptions& options) : quality_(options.jpeg_quality) {
        job_.out = out;
        job_.info.err = jpeg_std_error(&job_.errors);
        job_.errors.error_exit = on_error;
        job_.errors.emit_message = ignore_message;
        job_.info.client_data = &job_;
        job_.destination.init_destination = start_output;
        job_.destination.empty_output_buffer = flush_output;
        job_.destination.term_destination = end_output;
        job_.buffer.resize(kOutputBytes);
    }

    void begin(int width, int height) override {
        if (width > kLargestSide || height > kLargestSide) {
            throw WriteFailed("JPEG holds at most " + std::to_string(kLargestSide) +
                              " pixels a side, and the picture is " + std::to_string(width) + " x " +
                              std::to_string(height));
        }
        if (!start(job_, width, height, quality_)) raise();
    }

    void rows(const graphics::Surface& band) override {
        job_.rows.resize(static_cast<std::size_t>(band.height));
        for (int y = 0; y < band.height; ++y) {
            job_.rows[static_cast<std::size_t>(y)] =
                reinterpret_cast<JSAMPROW>(band.bits) + static_cast<std::ptrdiff_t>(y) * band.stride_bytes;
        }
        if (!write_rows(job_, static_cast<JDIMENSION>(band.height))) raise();
    }

    void end() override {
        if (!finish(job_)) raise();
    }

private:
    [[noreturn]] void raise() const { throw WriteFailed(job_.reason.empty() ? "libjpeg failed" : job_.reason); }

    int quality_;
    JpegJob job_;
};

}  // namespace

std::unique_ptr<BandWriter> jpeg_writer(std::FILE* out, const WriteOptions& options) {
    return std::make_unique<JpegWriter>(out, options);
}

}  // namespace picture_file
