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

#include "app/BatchOverlay.h"
#include "app/MemoryBudget.h"
#include "app/OutputFile.h"
#include "app/PictureFile.h"
#include "app/ProgressLine.h"
#include "compositing/Compose.h"
#include "platform/graphics/BitmapFile.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/bmp/BmpDecoder.h"
#include "platform/system/FileStream.h"
#include "platform/system/Parallel.h"
#include "platform/system/SysUtils.h"

namespace compose_command {
namespace {

// Opens picture `file` (BMP, PNG or JPEG, whatever its name says), or reads it from standard input when
// `file` is -. Errors name it.
std::unique_ptr<graphics::BitmapFile> open_picture(const std::string& file) {
    constexpr auto formats = graphics::Formats::bmp_png_jpeg;
    if (file != kStandardStream) return std::make_unique<graphics::BitmapFile>(file, formats);
    return graphics::BitmapFile::FromStream(file, STDIN_FILENO, formats);
}

// The line for the exception being handled: the file it names, else `file`, and its text as the
// window's box shows it, with a read error's reason after it.
std::string exception_line(const std::string& file = {}) {
    try {
        throw;
    } catch (const EReadError& error) {
        const std::string text = error.Reason().empty() ? error.Message() : error.Message() + ". " + error.Reason();
        return failure_line(error.FileName().empty() ? file : error.FileName(), error_display_text(text));
    } catch (const Exception& error) {
        return failure_line(error.FileName().empty() ? file : error.FileName(), error_display_text(error.Message()));
    } catch (...) {
        return failure_line(file, error_display_text(current_exception_message()));
    }
}

int fail(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    return kFailed;
}

std::string blend_failure(const BlendResult& blended) {
    return "blend failed: " + IntToStr(static_cast<std::int64_t>(std::uint64_t{blended.error}));
}

// Standard output's failure, for a reason taken where it failed.
Exception standard_output_failed(const std::string& reason) {
    return Exception("Cannot write to standard output. " + reason);
}

// Flushes `out`, raising with the reason when its last bytes cannot be written.
void flush(std::FILE* out) {
    errno = 0;
    if (std::fflush(out) != 0) picture_file::raise_write_failed();
}

// Where one composition goes.
struct Target {
    std::string output;  // a file, or - for standard output
    const picture_file::Format* format;
    picture_file::WriteOptions options;
};

// One output, opened once the composition hands over its first band, so nothing is opened (a FIFO
// waited on, a file made) for a blend that fails. A write's failure names the output, with the reason
// taken where it failed.
class OutputSink final : public BandSink {
public:
    explicit OutputSink(const Target& target) : target_(target) {}

    void begin(int width, int height) override {
        if (target_.output != kStandardStream) {
            file_.emplace(target_.output);
            out_ = file_->stream();
        } else {
            picture_file::buffer_standard_output();
        }
        writer_ = target_.format->writer(out_, target_.options);
        guarded([&] { writer_->begin(width, height); });
    }

    void rows(const graphics::Surface& band) override {
        guarded([&] { writer_->rows(band); });
    }

    // Completes the output: its last bytes written and, for a file, its name given.
    void finish() {
        guarded([&] {
            writer_->end();
            flush(out_);
        });
        if (file_) file_->commit();
    }

private:
    template <typename Write>
    void guarded(Write&& write) {
        try {
            write();
        } catch (const picture_file::WriteFailed& failed) {
            if (file_) throw EFCreateError(target_.output, failed.what());
            throw standard_output_failed(failed.what());
        }
    }

    const Target& target_;
    std::optional<OutputFile> file_;
    std::FILE* out_ = stdout;
    std::unique_ptr<picture_file::BandWriter> writer_;  // destroyed before the file it writes
};

// One opened background under the prepared overlay into its output, band by band as compose_bands()
// hands them over: the routine of both forms. A file output appears only once complete. Returns the
// failure's line, or "" when written.
std::string compose_into(graphics::BitmapFile& background, const graphics::Surface& overlay, const Target& target) {
    try {
        OutputSink sink(target);
        const BlendResult blended = compose_bands(background, overlay, target.format->bands, sink);
        // The overlay was found fit for a blend once, when it was prepared: a failure here is the
        // background's.
        if (!blended) return failure_line(background.FileName(), blend_failure(blended));
        sink.finish();
    } catch (...) {
        // What names no file of its own (memory for the writer) concerns the output.
        return exception_line(target.output != kStandardStream ? target.output : "");
    }
    return "";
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
    Batch(const Options& o, const picture_file::Format& f, BatchOverlay& prepared)
        : options(o),
          format(f),
          overlay(prepared),
          outputs(outputs_of(o, f)),
          progress(stderr, static_cast<int>(o.files.size())) {}

    const Options& options;
    const picture_file::Format& format;
    BatchOverlay& overlay;
    const std::vector<Output> outputs;
    MemoryBudget budget{kBatchMemory};
    ProgressLine progress;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    std::atomic<int> failures{0};
};

// Why background `i` of the batch is not composed, or "" when it is.
std::string skipped(const Batch& batch, std::size_t i) {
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
    return "";
}

// Composes background `i` of the batch into its output; returns the failure's line, or "" when written.
std::string compose_one_of(Batch& batch, std::size_t i) {
    if (std::string why = skipped(batch, i); !why.empty()) return why;
    const std::string& file = batch.options.files[i];
    std::unique_ptr<graphics::BitmapFile> background;
    std::shared_ptr<const BatchOverlay::Prepared> overlay;
    try {
        background = open_picture(file);
        overlay = batch.overlay.for_background(background->Width(), background->Height());
    } catch (...) {
        return exception_line(file);
    }
    // The picture's memory is taken before its pixels are, so that the pictures in flight stay bounded.
    const std::uint64_t bytes = composition_bytes(*background);
    batch.budget.take(bytes);
    const std::string failure =
        compose_into(*background, overlay->pixels, Target{batch.outputs[i].path, &batch.format, batch.options.write});
    batch.budget.give(bytes);
    return failure;
}

void work(Batch& batch, int share) {
    const sys::ThreadShare shared(share);
    for (;;) {
        if (batch.stopped) return;
        const std::size_t i = batch.next++;
        if (i >= batch.options.files.size()) return;
        const std::string failure = compose_one_of(batch, i);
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

int cannot_write_standard_output(int error_number) {
    return fail(failure_line("", error_display_text(standard_output_failed(std::strerror(error_number)).Message())));
}

int compose_one(const Options& options) {
    const std::string& background_file = options.files[0];
    const std::string& overlay_file = options.files[1];
    // The background is opened and checked first, as the window does, so its errors come first.
    std::unique_ptr<graphics::BitmapFile> background, overlay_file_opened;
    TBitmap overlay;
    graphics::Surface prepared;
    try {
        background = open_picture(background_file);
        overlay_file_opened = open_picture(overlay_file);
        // Only what the stretch takes for this background is kept of a larger overlay.
        prepared = load_prepared_overlay(*overlay_file_opened, overlay, background->Width(), background->Height());
    } catch (...) {
        return fail(exception_line());
    }
    if (const BlendResult blended = blendable(prepared.width, prepared.height); !blended) {
        return fail(failure_line(overlay_file, blend_failure(blended)));
    }
    const std::string failure =
        compose_into(*background, prepared, Target{options.files[2], options.format, options.write});
    return failure.empty() ? kWritten : fail(failure);
}

int compose_batch(const Options& options) {
    const std::string& dir = options.output_dir;
    struct stat status {};
    const int error = ::stat(dir.c_str(), &status) != 0 ? errno : S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
    if (error != 0) {
        return fail(failure_line(
            dir, "Cannot write into folder \"" + printable_name(dir) + "\". " + std::strerror(error) + "."));
    }
    std::optional<BatchOverlay> overlay;
    try {
        overlay.emplace(open_picture(options.overlay));
    } catch (...) {
        return fail(exception_line(options.overlay));
    }
    // An overlay without pixels fails every blend: said once, of the overlay, before any background.
    if (const BlendResult blended = blendable(overlay->Width(), overlay->Height()); !blended) {
        return fail(failure_line(options.overlay, blend_failure(blended)));
    }
    const picture_file::Format& format = *options.format;
    const int pictures = static_cast<int>(options.files.size());
    Batch batch(options, format, *overlay);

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
