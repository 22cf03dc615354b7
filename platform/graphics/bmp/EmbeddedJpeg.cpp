#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <span>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it, and jerror.h needs jpeglib.h.
#include <jpeglib.h>

#include <jerror.h>

#include "platform/graphics/bmp/EmbeddedStreams.h"
#include "platform/graphics/bmp/Premultiply.h"
#include "platform/graphics/bmp/Refusal.h"
#include "platform/system/PixelPool.h"

#if !defined(JCS_EXTENSIONS)
#error "libjpeg-turbo's extended colour spaces are needed"
#endif

namespace bmp {
namespace {

constexpr std::size_t kReadBytes = 64 * 1024;
// Each scan of a progressive stream passes over the blocks of the components it holds, and a few bytes
// make one. The blocks all scans pass over may be this many times the picture's blocks, and a small
// picture has room for some more: encoders' progressive scripts take 5 to 7 times.
constexpr std::uint64_t kScanPassesPerBlock = 16;
constexpr std::uint64_t kScanBlocksSpare = 1024;
// Huffman and quantisation tables, the range limit table, the structures of libjpeg's modules.
constexpr std::uint64_t kLibraryTables = 64 * 1024;
// The fewest bits a Huffman-coded block takes: a code for its DC value and one for the end of the block
// in a sequential stream, the DC code alone in the first scan of a progressive one (later scans may pass
// over whole runs of blocks in a few bits). Arithmetic coding has no such floor.
constexpr std::uint64_t kSequentialBlockBits = 2, kProgressiveBlockBits = 1;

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
    const KeptPixels* kept = nullptr;
    std::uint64_t memory_limit = 0;
    int last_scan = 0;                    // the scan last counted
    std::uint64_t scan_blocks = 0;        // the blocks the scans so far pass over
    std::uint64_t scan_blocks_most = 0;   // and how many they may
    std::uint32_t scanned = 0;            // the components some scan has held, a bit each
    bool cmyk = false, inverted = false;  // four inks, stored as 255 - ink (Adobe's way)
    std::string reason;
    std::exception_ptr thrown;           // a Source's own exception, raised again once libjpeg is left
    PixelBuffer pixels;                  // the kept, top row first
    std::vector<std::uint32_t> scratch;  // the row libjpeg writes, when not all of it is kept in place
    std::vector<std::uint8_t> exif;      // the first APP1 segment (its bytes after the length), when read
    bool app1_seen = false;

    // Safe whatever happened: a struct never created, or half created, holds no memory manager.
    ~JpegJob() { jpeg_destroy_decompress(&info); }
};

JpegJob& job_of(j_common_ptr info) { return *static_cast<JpegJob*>(info->client_data); }

// What messages call the stream: a JPEG file's own, or one inside a BMP file.
std::string stream_name(const JpegJob& job) { return job.layout->standalone ? "JPEG" : "embedded JPEG"; }

[[noreturn]] void stop(JpegJob& job) { std::longjmp(job.jump, 1); }

std::string too_much_memory(const JpegJob& job) {
    return stream_name(job) + " needs more than " + decimal(job.memory_limit) +
           " bytes of memory to decode beside the picture";
}

void on_error(j_common_ptr info) {
    JpegJob& job = job_of(info);
    if (job.reason.empty()) {
        if (info->err->msg_code == JERR_NO_BACKING_STORE) {  // what a buffer beyond the memory limit asks for
            job.reason = too_much_memory(job);
        } else {
            char message[JMSG_LENGTH_MAX] = {};
            (*info->err->format_message)(info, message);
            job.reason = stream_name(job) + ": " + message;
        }
    }
    stop(job);
}

// Where coded data is missing or damaged, libjpeg goes on with coefficients it makes up (zero: grey
// blocks) and only warns: such a picture is not the one the file holds, and it is refused as a cut or
// damaged PNG or BMP is. Other warnings (stray bytes before a marker, an unknown JFIF version, ...) leave
// every coefficient as stored.
void on_message(j_common_ptr info, int level) {
    if (level >= 0) return;  // tracing
    switch (info->err->msg_code) {
        case JWRN_HIT_MARKER:
        case JWRN_JPEG_EOF:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE:
        case JWRN_MUST_RESYNC: break;
        default: return;
    }
    JpegJob& job = job_of(info);
    if (job.reason.empty()) {
        char message[JMSG_LENGTH_MAX] = {};
        (*info->err->format_message)(info, message);
        job.reason = stream_name(job) + ": " + message;
    }
    stop(job);
}

void ignore_message(j_common_ptr) {}  // nothing is printed

// The blocks of the picture, all components together.
std::uint64_t picture_blocks(const jpeg_decompress_struct& info) {
    std::uint64_t blocks = 0;
    for (int c = 0; c < info.num_components; ++c) {
        blocks += std::uint64_t{info.comp_info[c].width_in_blocks} * info.comp_info[c].height_in_blocks;
    }
    return blocks;
}

// The blocks the scan whose header was just read passes over: a component's own, or whole MCUs when
// it interleaves components. Worked out from the frame and scan headers alone, as libjpeg does once
// the scan starts.
std::uint64_t blocks_in_scan(const jpeg_decompress_struct& info) {
    if (info.comps_in_scan == 1) {
        const jpeg_component_info& c = *info.cur_comp_info[0];
        return std::uint64_t{c.width_in_blocks} * c.height_in_blocks;
    }
    const auto mcu_count = [](std::uint64_t size, int samples) {
        const auto mcu = static_cast<std::uint64_t>(samples) * DCTSIZE;
        return (size + mcu - 1) / mcu;
    };
    std::uint64_t blocks_in_mcu = 0;
    for (int i = 0; i < info.comps_in_scan; ++i) {
        blocks_in_mcu += static_cast<std::uint64_t>(info.cur_comp_info[i]->h_samp_factor) *
                         static_cast<std::uint64_t>(info.cur_comp_info[i]->v_samp_factor);
    }
    return mcu_count(info.image_width, info.max_h_samp_factor) * mcu_count(info.image_height, info.max_v_samp_factor) *
           blocks_in_mcu;
}

// Called as the stream is read: a scan is counted as soon as its header arrives, and the stream is
// refused before the first scan that would take the work over the bound is decoded.
void count_scans(j_common_ptr common) {
    JpegJob& job = job_of(common);
    const jpeg_decompress_struct& info = job.info;
    if (info.input_scan_number == job.last_scan || info.comps_in_scan == 0) return;
    job.last_scan = info.input_scan_number;
    for (int i = 0; i < info.comps_in_scan; ++i) job.scanned |= 1u << info.cur_comp_info[i]->component_index;
    job.scan_blocks += blocks_in_scan(info);
    if (job.scan_blocks > job.scan_blocks_most) {
        job.reason = stream_name(job) + "'s first " + decimal(std::uint64_t(info.input_scan_number)) +
                     " scans pass over " + decimal(job.scan_blocks) + " blocks, more than " +
                     decimal(job.scan_blocks_most) + " for its " + decimal(picture_blocks(info)) + " blocks";
        stop(job);
    }
}

void start_reading(j_decompress_ptr) {}
void finish_reading(j_decompress_ptr) {}

boolean fill_input(j_decompress_ptr info) {
    JpegJob& job = job_of(reinterpret_cast<j_common_ptr>(info));
    if (job.next == job.end) {
        const Layout& layout = *job.layout;
        job.reason = layout.standalone
                         ? "JPEG file of " + decimal(layout.stream_size) + " bytes ends before its picture does"
                         : "embedded JPEG stream of " + decimal(layout.stream_size) + " bytes at offset " +
                               decimal(layout.pixel_offset) + " ends before its picture does";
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

void prepare(JpegJob& job, Source& source, const Layout& layout, const KeptPixels* kept, std::uint64_t memory_limit) {
    job.source = &source;
    job.memory_limit = memory_limit;
    job.layout = &layout;
    job.kept = kept;
    job.next = layout.pixel_offset;
    job.end = layout.pixel_offset + layout.stream_size;
    job.buffer.resize(kReadBytes);
    job.info.err = jpeg_std_error(&job.errors);
    job.errors.error_exit = on_error;
    job.errors.emit_message = on_message;
    job.errors.output_message = ignore_message;
    job.info.client_data = &job;
    job.input.init_source = start_reading;
    job.input.fill_input_buffer = fill_input;
    job.input.skip_input_data = skip_input;
    job.input.resync_to_restart = jpeg_resync_to_restart;
    job.input.term_source = finish_reading;
    job.progress.progress_monitor = count_scans;
}

// What libjpeg will allocate, from the headers alone, a little above the truth: the coefficients of the
// whole picture when it comes in several scans (libjpeg lets short ones past its own memory limit), and
// for each component its rows of samples around the current row group, with context above and below.
std::uint64_t library_memory_needed(j_decompress_ptr info) {
    const auto round_up = [](std::uint64_t v, int step) {
        const auto s = static_cast<std::uint64_t>(step);
        return (v + s - 1) / s * s;
    };
    const bool whole_picture = jpeg_has_multiple_scans(info) != 0;
    std::uint64_t bytes = 0;
    for (int c = 0; c < info->num_components; ++c) {
        const jpeg_component_info& comp = info->comp_info[c];
        const std::uint64_t blocks_wide = round_up(comp.width_in_blocks, comp.h_samp_factor);
        if (whole_picture) bytes += blocks_wide * round_up(comp.height_in_blocks, comp.v_samp_factor) * sizeof(JBLOCK);
        bytes += blocks_wide * DCTSIZE * static_cast<std::uint64_t>(comp.v_samp_factor) * DCTSIZE * 3;
    }
    // The row group once colour-converted, and libjpeg's fixed tables.
    return bytes +
           std::uint64_t{info->image_width} * 4 * static_cast<std::uint64_t>(info->max_v_samp_factor) * DCTSIZE +
           kLibraryTables;
}

// A stream too short for the blocks its frame declares, were each coded in the fewest bits it can be, is
// refused before anything is allocated for it, as a BMP whose rows cannot be in the file is.
void check_room_for_blocks(const JpegJob& job) {
    const jpeg_decompress_struct& info = job.info;
    if (info.arith_code) return;
    const std::uint64_t bits = info.progressive_mode ? kProgressiveBlockBits : kSequentialBlockBits;
    const std::uint64_t blocks = picture_blocks(info);
    if (job.layout->stream_size < (blocks * bits + 7) / 8) {
        fail(stream_name(job) + (job.layout->standalone ? " file of " : " stream of ") +
             decimal(job.layout->stream_size) + " bytes cannot hold the " + decimal(blocks) + " blocks of its " +
             decimal(std::uint64_t{info.image_width}) + " x " + decimal(std::uint64_t{info.image_height}) +
             " pixels, at " + decimal(bits) + (bits == 1 ? " bit" : " bits") + " a block or more");
    }
}

// Once a stream of several scans is read to its end: each component's coefficients must have come in
// some scan (in a progressive stream, each coefficient at least once, as libjpeg's own encoder demands).
// A stream that ends early, end marker and all, leaves the rest zero: grey.
void check_scans_cover_picture(const JpegJob& job) {
    const jpeg_decompress_struct& info = job.info;
    const auto missing = [&](const std::string& what) {
        fail(stream_name(job) + (job.layout->standalone ? " file" : " stream") +
             " ends before its scans hold all of its picture (" + what + ")");
    };
    for (int c = 0; c < info.num_components; ++c) {
        if ((job.scanned >> info.comp_info[c].component_index & 1) == 0) {
            missing("component " + decimal(std::uint64_t(c)) + " has no scan");
        }
        if (!info.progressive_mode || info.coef_bits == nullptr) continue;
        for (int k = 0; k < DCTSIZE2; ++k) {
            if (info.coef_bits[c][k] < 0) {
                missing("coefficient " + decimal(std::uint64_t(k)) + " of component " + decimal(std::uint64_t(c)) +
                        " never comes");
            }
        }
    }
}

// The first APP1 segment is kept (EXIF sits there), at most its 65533 bytes, in room reserved before
// libjpeg runs; any later one is passed over as libjpeg passes over markers it does not use.
boolean read_app1(j_decompress_ptr info) {
    JpegJob& job = job_of(reinterpret_cast<j_common_ptr>(info));
    jpeg_source_mgr& src = *info->src;
    const auto next_byte = [&]() -> unsigned {
        if (src.bytes_in_buffer == 0) (*src.fill_input_buffer)(info);
        --src.bytes_in_buffer;
        return *src.next_input_byte++;
    };
    const unsigned high = next_byte();
    const unsigned length = high << 8 | next_byte();
    if (length < 2) {
        info->err->msg_code = JERR_BAD_LENGTH;
        (*info->err->error_exit)(reinterpret_cast<j_common_ptr>(info));
    }
    std::size_t left = length - 2;
    const bool keep = !job.app1_seen && job.exif.capacity() >= left;
    job.app1_seen = true;
    while (left > 0) {
        if (src.bytes_in_buffer == 0) (*src.fill_input_buffer)(info);
        const std::size_t count = std::min(left, src.bytes_in_buffer);
        if (keep) job.exif.insert(job.exif.end(), src.next_input_byte, src.next_input_byte + count);
        src.next_input_byte += count;
        src.bytes_in_buffer -= count;
        left -= count;
    }
    return TRUE;
}

// Four inks to B,G,R with the fourth byte 0, in place: each colour is what its ink and black leave
// of white. libjpeg hands over the stored values, and with Adobe's marker those are 255 - ink.
void cmyk_to_bgr(std::uint32_t* row, std::uint64_t width, bool inverted) {
    const std::uint32_t flip = inverted ? 0 : 0xFFFFFFFF;
    for (std::uint64_t x = 0; x < width; ++x) {
        const std::uint32_t left = row[x] ^ flip;  // C,M,Y,K bytes as 255 - ink
        const std::uint32_t k = left >> 24;
        row[x] = times_alpha(left >> 16 & 0xFF, k) | times_alpha(left >> 8 & 0xFF, k) << 8 |
                 times_alpha(left & 0xFF, k) << 16;
    }
}

// The colour space libjpeg decodes to: B,G,R,X directly, or the four inks that are converted here
// (libjpeg converts YCCK to them, but not them to RGB).
void choose_output(JpegJob& job) {
    const J_COLOR_SPACE stored = job.info.jpeg_color_space;
    job.cmyk = stored == JCS_CMYK || stored == JCS_YCCK;
    job.inverted = job.cmyk && job.info.saw_Adobe_marker != 0;
    job.info.out_color_space = job.cmyk ? JCS_CMYK : JCS_EXT_BGRX;
}

// A row as libjpeg hands it over to B,G,R with the fourth byte 0, in place.
void to_bgr(const JpegJob& job, std::uint32_t* row, std::uint64_t width) {
    if (job.cmyk) {
        cmyk_to_bgr(row, width, job.inverted);
    } else {
        for (std::uint64_t x = 0; x < width; ++x) row[x] &= 0x00FFFFFF;  // libjpeg's X byte is 255
    }
}

// A picture stored turned or mirrored (EXIF orientation 2 to 8), kept as it is shown upright: each
// stored row is an upright row (2 to 4) or column (5 to 8), in either direction.
void read_turned_rows(JpegJob& job) {
    const KeptPixels& kept = *job.kept;
    const unsigned orientation = job.layout->orientation;
    const bool transposed = orientation >= 5;
    // Each stored row runs against the upright picture's direction; the rows come from its far side.
    const bool reversed = orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8;
    const bool backward = orientation == 3 || orientation == 4 || orientation == 6 || orientation == 7;
    const std::uint64_t width = kept.width(), stored_width = job.info.output_width;
    const std::uint64_t stored_height = job.info.output_height;
    const KeptAxis& across = transposed ? kept.columns : kept.rows;  // what a stored row is of the upright
    if (!kept.empty()) job.pixels = allocate_pixels(width * kept.height(), false);
    job.scratch.resize(static_cast<std::size_t>(stored_width));
    std::uint32_t* const row = job.scratch.data();
    while (job.info.output_scanline < job.info.output_height) {
        const std::uint64_t y = job.info.output_scanline;
        const std::uint64_t i = across.index_of(backward ? stored_height - 1 - y : y);
        JSAMPROW rows[1] = {reinterpret_cast<JSAMPROW>(row)};
        jpeg_read_scanlines(&job.info, rows, 1);
        if (i == across.count() || kept.empty()) continue;
        if (reversed) std::reverse(row, row + stored_width);
        to_bgr(job, row, stored_width);
        if (!transposed) {
            kept.keep(row, job.pixels.get() + i * width);
            continue;
        }
        for (std::uint64_t r = 0; r < kept.height(); ++r) job.pixels.get()[r * width + i] = row[kept.rows.source(r)];
    }
}

// Every row, top-down, of which the kept pixels are kept: in place when every column is.
void read_kept_rows(JpegJob& job) {
    if (job.layout->orientation != 1) return read_turned_rows(job);
    const KeptPixels& kept = *job.kept;
    const std::uint64_t width = kept.width();
    const bool in_place = kept.columns.all();
    if (!kept.empty()) job.pixels = allocate_pixels(width * kept.height(), false);
    if (!in_place || !kept.rows.all()) job.scratch.resize(static_cast<std::size_t>(job.layout->width));
    while (job.info.output_scanline < job.info.output_height) {
        const std::uint64_t y = job.info.output_scanline;
        // Rows before the next kept one are skipped: libjpeg still decodes their coded data, which is so
        // checked, but not their pixels. Never the last row, past which libjpeg would not read the data
        // at all.
        const std::uint64_t next = kept.rows.first_from(y);
        const std::uint64_t skip_to = next < kept.height() ? kept.rows.source(next) : job.info.output_height - 1;
        if (skip_to > y && jpeg_skip_scanlines(&job.info, static_cast<JDIMENSION>(skip_to - y)) > 0) continue;
        const std::uint64_t i = kept.rows.index_of(y);
        const bool is_kept = i < kept.height();
        std::uint32_t* const out = is_kept ? job.pixels.get() + i * width : nullptr;
        std::uint32_t* const row = in_place && is_kept ? out : job.scratch.data();
        JSAMPROW rows[1] = {reinterpret_cast<JSAMPROW>(row)};
        jpeg_read_scanlines(&job.info, rows, 1);
        if (!is_kept) continue;
        if (row != out) kept.keep(row, out);
        to_bgr(job, out, width);
    }
}

// The markers up to the first scan. Called where decode_rows is, under the same rule.
[[gnu::noinline]] void read_header(JpegJob& job) {
    jpeg_create_decompress(&job.info);
    // Whole-picture buffers (progressive streams) beyond this fail instead of growing; 0 would mean no limit.
    job.info.mem->max_memory_to_use = static_cast<long>(std::max<std::uint64_t>(job.memory_limit, 1));
    job.info.src = &job.input;
    if (job.kept != nullptr) job.info.progress = &job.progress;  // a decode, not a look at the header
    if (job.exif.capacity() > 0) jpeg_set_marker_processor(&job.info, JPEG_APP0 + 1, read_app1);
    jpeg_read_header(&job.info, TRUE);
}

// The libjpeg calls. A longjmp from them back to `guarded` must find no object with a destructor alive
// in this frame: temporaries end with their statements, and a size mismatch is thrown as usual.
[[gnu::noinline]] void decode_rows(JpegJob& job) {
    read_header(job);
    const Layout& layout = *job.layout;
    // The stream's rows are the upright picture's columns when its orientation turns it a quarter.
    const bool transposed = layout.orientation >= 5;
    const std::uint64_t stored_width = transposed ? layout.height : layout.width;
    const std::uint64_t stored_height = transposed ? layout.width : layout.height;
    if (job.info.image_width != stored_width || job.info.image_height != stored_height) {
        fail(stream_name(job) + " is " + decimal(std::uint64_t{job.info.image_width}) + " x " +
             decimal(std::uint64_t{job.info.image_height}) + " pixels, the header says " + decimal(stored_width) +
             " x " + decimal(stored_height));
    }
    check_room_for_blocks(job);
    if (library_memory_needed(&job.info) > job.memory_limit) fail(too_much_memory(job));
    job.scan_blocks_most = picture_blocks(job.info) * kScanPassesPerBlock + kScanBlocksSpare;
    count_scans(reinterpret_cast<j_common_ptr>(&job.info));  // the first scan's header is read already
    choose_output(job);
    // A stream of several scans is read whole here, before the picture is allocated; one of a single
    // scan is read with its rows, and refused at the first row its data does not reach.
    jpeg_start_decompress(&job.info);
    if (jpeg_has_multiple_scans(&job.info)) check_scans_cover_picture(job);
    read_kept_rows(job);
}

// False when libjpeg gave up, with job.reason or job.thrown set.
template <void (*work)(JpegJob&)>
bool guarded(JpegJob& job) {
    if (setjmp(job.jump) != 0) return false;
    work(job);
    return true;
}

}  // namespace

unsigned exif_orientation(std::span<const std::uint8_t> app1) {
    constexpr std::uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    constexpr std::uint16_t kOrientationTag = 0x0112, kShort = 3;
    if (app1.size() < sizeof kExif || !std::equal(std::begin(kExif), std::end(kExif), app1.begin())) return 1;
    const std::span<const std::uint8_t> tiff = app1.subspan(sizeof kExif);
    if (tiff.size() < 8) return 1;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
    const auto u16 = [&](std::size_t at) -> std::uint32_t {
        return little ? std::uint32_t{tiff[at]} | std::uint32_t{tiff[at + 1]} << 8
                      : std::uint32_t{tiff[at]} << 8 | std::uint32_t{tiff[at + 1]};
    };
    const auto u32 = [&](std::size_t at) -> std::uint32_t {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    };
    if (u16(2) != 42) return 1;
    const std::uint64_t directory = u32(4);
    if (directory + 2 > tiff.size()) return 1;
    const std::uint64_t entries = u16(static_cast<std::size_t>(directory));
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::uint64_t entry = directory + 2 + 12 * i;
        if (entry + 12 > tiff.size()) break;
        const auto at = static_cast<std::size_t>(entry);
        if (u16(at) != kOrientationTag) continue;
        const std::uint32_t value = u16(at + 8);
        return u16(at + 2) == kShort && u32(at + 4) >= 1 && value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

StreamHeader read_jpeg_header(Source& source, std::uint64_t memory_limit) {
    Layout layout;
    layout.standalone = true;
    layout.stream_size = source.size();
    JpegJob job;
    prepare(job, source, layout, nullptr, memory_limit);
    job.exif.reserve(0xFFFF);
    if (!guarded<read_header>(job)) {
        if (job.thrown) std::rethrow_exception(job.thrown);
        fail(job.reason);
    }
    const unsigned orientation = exif_orientation(job.exif);
    const std::uint64_t width = job.info.image_width, height = job.info.image_height;
    if (orientation >= 5) return {height, width, orientation};
    return {width, height, orientation};
}

PixelBuffer read_jpeg(Source& source, const Layout& layout, const KeptPixels& kept, std::uint64_t memory_limit) {
    JpegJob job;
    prepare(job, source, layout, &kept, memory_limit);
    if (!guarded<decode_rows>(job)) {
        if (job.thrown) std::rethrow_exception(job.thrown);
        fail(job.reason);
    }
    return std::move(job.pixels);
}

}  // namespace bmp
