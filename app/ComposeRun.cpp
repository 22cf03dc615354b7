#include "app/ComposeRun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "app/MemoryBudget.h"
#include "app/OutputFile.h"
#include "app/PictureFile.h"
#include "app/ProgressLine.h"
#include "compositing/Compose.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/bmp/BmpDecoder.h"
#include "platform/system/FileStream.h"
#include "platform/system/Parallel.h"
#include "platform/system/SysUtils.h"

namespace compose_command {
namespace {

// Loads `picture` from `file`, or from everything on standard input when `file` is -.
void load(TBitmap& picture, const std::string& file) {
    if (file != kStandardStream) return picture.LoadFromFile(file);
    std::optional<std::vector<std::uint8_t>> bytes = sys::read_all(STDIN_FILENO, bmp::kMaxPictureBytes);
    if (!bytes) throw EInvalidGraphic("more than 2 GiB on standard input");
    picture.LoadFromMemory(*bytes);
}

// The overlay from `file`, or from everything on standard input when `file` is -, at 32 bits and keyed.
graphics::Surface load_overlay(TBitmap& overlay, const std::string& file) {
    if (file != kStandardStream) return load_prepared_overlay(file, overlay);
    load(overlay, file);
    return prepare_overlay(overlay);
}

std::string blend_failure() {
    return "blend failed: " + IntToStr(static_cast<std::int64_t>(std::uint64_t{GetLastError()}));
}

// The text of the exception being handled, as the window's box shows it.
std::string exception_text() { return error_display_text(current_exception_message()); }

int fail(const std::string& file, const std::string& text) {
    std::fprintf(stderr, "%s\n", failure_line(file, text).c_str());
    return kFailed;
}

// Why standard output could not be written (errno says), as its line.
std::string standard_output_failure() {
    return failure_line("",
                        error_display_text(std::string("Cannot write to standard output. ") + std::strerror(errno)));
}

// The composed picture into OUTPUT (a file, or standard output for -); returns the failure's line, or
// "" when written.
std::string write_whole(TBitmap& picture, const picture_file::Format& format, const std::string& output,
                        const picture_file::WriteOptions& options) {
    try {
        if (output != kStandardStream) {
            picture_file::save(picture, format, output, options);
        } else if (!picture_file::write_to_standard_output(picture, format, options)) {
            return standard_output_failure();
        }
    } catch (...) {
        return failure_line(output, exception_text());
    }
    return "";
}

// The composition of a background whose rows lie apart, composed and written into OUTPUT band by band
// (so a few bands' memory serves a picture of any size); returns the failure's line, or "".
// A failed blend is named after `blend_file` (none in the three-file form, as there).
std::string write_in_bands(const std::string& background_file, const graphics::FileOutline& outline,
                           graphics::Surface overlay, const picture_file::Format& format, const std::string& output,
                           const picture_file::WriteOptions& options, const std::string& blend_file) {
    bool reading = false;  // whether an error that escapes comes from the background
    try {
        std::optional<OutputFile> file;
        std::FILE* out = stdout;
        if (output != kStandardStream) {
            file.emplace(output);
            out = file->stream();
        } else {
            picture_file::buffer_standard_output();
        }
        const std::unique_ptr<picture_file::BandWriter> writer = format.writer(out, options);
        bool written = writer->begin(outline.width, outline.height);
        reading = true;
        const BandsEnd end = written ? compose_bands(background_file, outline, overlay, format.bands,
                                                     [&](const graphics::Surface& band) { return writer->rows(band); })
                                     : BandsEnd::stopped;
        reading = false;
        if (end == BandsEnd::blend_failed) return failure_line(blend_file, blend_failure());
        written = end == BandsEnd::done && writer->end() && std::fflush(out) == 0;
        if (!written && !file) return standard_output_failure();
        if (!written) throw EFCreateError(output, errno != 0 ? errno : EIO);
        if (file) file->commit();
    } catch (...) {
        return failure_line(reading ? background_file : output, exception_text());
    }
    return "";
}

// Whether the background is composed band by band: a file whose rows lie apart, with pixels.
bool in_bands(const std::optional<graphics::FileOutline>& outline) {
    return outline && outline->rows_apart && outline->width > 0 && outline->height > 0;
}

struct Output {
    std::string path;
    std::size_t written_from;  // the first background whose output it is
};

// Each background's output, in their order: DIR/NAME.png for NAME.bmp. A later background whose
// output an earlier one writes is not composed, so that nothing is written twice.
std::vector<Output> outputs_of(const Options& options, const picture_file::Format& format) {
    std::vector<Output> outputs;
    std::map<std::string, std::size_t> first;
    for (const std::string& file : options.files) {
        const std::filesystem::path name = std::filesystem::path(file).filename().stem();
        std::string path = (std::filesystem::path(options.output_dir) / name).string() + format.extension;
        const std::size_t from = first.emplace(path, outputs.size()).first->second;
        outputs.push_back({std::move(path), from});
    }
    return outputs;
}

// What a batch's workers share.
struct Batch {
    Batch(const Options& o, const picture_file::Format& f, graphics::Surface prepared)
        : options(o),
          format(f),
          overlay(prepared),
          outputs(outputs_of(o, f)),
          progress(stderr, static_cast<int>(o.files.size())) {}

    const Options& options;
    const picture_file::Format& format;
    const graphics::Surface overlay;
    const std::vector<Output> outputs;
    MemoryBudget budget{kBatchMemory};
    ProgressLine progress;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    std::atomic<int> failures{0};
};

// Composes background `i` of the batch into its output; returns the failure's line, or "" when written.
std::string compose_into(Batch& batch, std::size_t i) {
    const std::string& file = batch.options.files[i];
    const std::string& output = batch.outputs[i].path;
    if (batch.outputs[i].written_from != i) {
        const std::string& first = batch.options.files[batch.outputs[i].written_from];
        return failure_line(
            file, "skipped: its output " + printable_name(output) + " is written from " + printable_name(first));
    }
    // A name made up from another must never replace a picture the user gave.
    for (const std::string& given : {file, batch.options.overlay}) {
        std::error_code error;
        if (std::filesystem::equivalent(output, given, error)) {
            return failure_line(file, "skipped: its output " + printable_name(output) + " would replace " +
                                          (given == file ? "the picture itself" : "the overlay"));
        }
    }
    // The picture's memory is taken before it is read, so that the pictures in flight stay bounded.
    const std::optional<graphics::FileOutline> outline = graphics::outline_of_file(file);
    const std::uint64_t bytes = in_bands(outline) ? band_bytes(*outline) : outline ? outline->bytes() : 0;
    batch.budget.take(bytes);
    std::string failure;
    if (in_bands(outline)) {
        failure = write_in_bands(file, *outline, batch.overlay, batch.format, output, batch.options.write, file);
    } else {
        try {
            TBitmap background;
            background.LoadFromFile(file);
            failure = lay_over(background, batch.overlay)
                          ? write_whole(background, batch.format, output, batch.options.write)
                          : failure_line(file, blend_failure());
        } catch (...) {
            failure = failure_line(file, exception_text());
        }
    }
    batch.budget.give(bytes);
    return failure;
}

void work(Batch& batch, int share) {
    const sys::ThreadShare shared(share);
    for (;;) {
        if (batch.stopped) return;
        const std::size_t i = batch.next++;
        if (i >= batch.options.files.size()) return;
        const std::string failure = compose_into(batch, i);
        if (!failure.empty()) {
            ++batch.failures;
            if (batch.options.stop_on_error) batch.stopped = true;
        }
        batch.progress.finished(failure);
    }
}

}  // namespace

std::string failure_line(const std::string& file, const std::string& text) {
    if (file.empty()) return "keyblend-compose: " + text;
    const std::string name = file == kStandardStream ? "standard input" : printable_name(file);
    return "keyblend-compose: " + name + ": " + text;
}

int cannot_write_standard_output() {
    std::fprintf(stderr, "%s\n", standard_output_failure().c_str());
    return kFailed;
}

int compose_one(const Options& options) {
    const std::string& background_file = options.files[0];
    const std::string& overlay_file = options.files[1];
    const std::string& output = options.files[2];
    const picture_file::Format& format = *output_format(options);
    // A background whose rows lie apart is composed and written band by band; any other is read whole.
    const std::optional<graphics::FileOutline> outline =
        background_file != kStandardStream ? graphics::outline_of_file(background_file) : std::nullopt;
    TBitmap background, overlay;
    graphics::Surface prepared;
    std::string reading = background_file;  // the file being read when an error escapes
    try {
        if (!in_bands(outline)) load(background, background_file);
        reading = overlay_file;
        prepared = load_overlay(overlay, overlay_file);
        reading.clear();
        // Nothing is written for a blend that fails: an empty overlay fails it before any band.
        const bool blended =
            in_bands(outline) ? overlay.Width() > 0 && overlay.Height() > 0 : lay_over(background, prepared);
        if (!blended) {
            if (in_bands(outline)) SetLastError(ERROR_INVALID_PARAMETER);
            return fail("", blend_failure());
        }
    } catch (...) {
        return fail(reading, exception_text());
    }
    const std::string failure =
        in_bands(outline) ? write_in_bands(background_file, *outline, prepared, format, output, options.write, "")
                          : write_whole(background, format, output, options.write);
    if (failure.empty()) return kWritten;
    std::fprintf(stderr, "%s\n", failure.c_str());
    return kFailed;
}

int compose_batch(const Options& options) {
    const std::string& dir = options.output_dir;
    struct stat status {};
    const int error = ::stat(dir.c_str(), &status) != 0 ? errno : S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
    if (error != 0) {
        return fail(dir, "Cannot write into folder \"" + printable_name(dir) + "\". " + std::strerror(error) + ".");
    }
    TBitmap overlay;
    graphics::Surface prepared;
    try {
        prepared = load_overlay(overlay, options.overlay);
    } catch (...) {
        return fail(options.overlay, exception_text());
    }
    const picture_file::Format& format = *output_format(options);
    const int pictures = static_cast<int>(options.files.size());
    Batch batch(options, format, prepared);

    // As many pictures in flight as there are processors, each with its share of them for its own
    // splits; the calling thread is one of the workers, and a worker that cannot start is left out.
    const int workers = std::min(sys::worker_count(), pictures);
    const int share = std::max(1, sys::worker_count() / workers);
    std::vector<std::thread> started;
    for (int w = 1; w < workers; ++w) {
        try {
            started.emplace_back(work, std::ref(batch), share);
        } catch (const std::system_error&) {
            break;
        }
    }
    work(batch, share);
    for (std::thread& t : started) t.join();
    return batch.failures > 0 ? kFailed : kWritten;
}

}  // namespace compose_command
