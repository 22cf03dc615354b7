// keyblend-compose BACKGROUND OVERLAY OUTPUT: the window's click from the command line, for scripts.
// The same composition as the window paints, written to OUTPUT as PNG or as a 24-bit BMP.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/PictureFile.h"
#include "compositing/Compose.h"
#include "keyblend/Version.h"
#include "platform/graphics/Graphics.h"
#include "platform/system/SysUtils.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

// The help, with the formats as the writers' table names them.
std::string help() {
    std::string formats;
    for (const picture_file::Format& format : picture_file::formats()) {
        formats += "  " + std::string(format.extension) + "  " + format.stored_as + "\n";
    }
    return R"(Usage: keyblend-compose BACKGROUND OVERLAY OUTPUT

Lays the BMP picture OVERLAY over the BMP picture BACKGROUND as a click in keyblend's window does:
the overlay's transparent pixels (pure black, where it has 24 bits a pixel or fewer) let the background
through, its other pixels cover it, and it is stretched over the whole background. The result is
written to OUTPUT in the format its extension names, in any case:
)" + formats +
           "or as " + picture_file::formats().front().name +
           R"( to standard output when OUTPUT is -. OUTPUT appears only once it is
complete; on failure it is left as it was.

Options:
  --help     show this help and exit
  --version  show the version and exit
  --         end of options: a file name after it may start with a dash

Exit status: 0 when OUTPUT was written, 1 when a picture could not be read, blended or written,
2 when the arguments are wrong.
)";
}

int usage_error(const std::string& text) {
    std::fprintf(stderr, "keyblend-compose: %s\nTry 'keyblend-compose --help' for more information.\n", text.c_str());
    return kUsage;
}

// One failure on standard error: the file it concerns, when there is one, then the text that the
// window's box shows for it.
int failure(const std::string& file, const std::string& text) {
    if (file.empty()) {
        std::fprintf(stderr, "keyblend-compose: %s\n", text.c_str());
    } else {
        std::fprintf(stderr, "keyblend-compose: %s: %s\n", printable_name(file).c_str(), text.c_str());
    }
    return kFailed;
}

int cannot_write_standard_output() {
    return failure("", error_display_text(std::string("Cannot write to standard output. ") + std::strerror(errno)));
}

// The help or the version on standard output; a failed write (a full disk, a closed output) fails the
// command as it would for the picture.
int print(const char* text) {
    if (std::fputs(text, stdout) == EOF || std::fflush(stdout) != 0) return cannot_write_standard_output();
    return 0;
}

int run(const std::string& background_file, const std::string& overlay_file, const std::string& output) {
    const bool to_standard_output = output == "-";
    const picture_file::Format* format =
        to_standard_output ? &picture_file::formats().front() : picture_file::format_of(output);
    if (format == nullptr) {
        return usage_error("cannot tell the format of \"" + printable_name(output) + "\": name it " +
                           picture_file::extensions() + " (or - for " + picture_file::formats().front().name +
                           " on standard output)");
    }
    TBitmap composed;
    // The file being read when an error escapes; none once both are loaded.
    std::string reading = background_file;
    bool blended = false;
    try {
        blended = compose(background_file, overlay_file, composed, [&](ComposeStep done) {
            if (done == ComposeStep::load_background) reading = overlay_file;
            if (done == ComposeStep::load_overlay) reading.clear();
        });
    } catch (...) {
        return failure(reading, error_display_text(current_exception_message()));
    }
    if (!blended) {
        return failure("", "blend failed: " + IntToStr(static_cast<std::int64_t>(std::uint64_t{GetLastError()})));
    }
    try {
        if (!to_standard_output) {
            picture_file::save(composed, *format, output);
        } else if (!picture_file::write(composed, *format, stdout)) {
            return cannot_write_standard_output();
        }
    } catch (...) {
        return failure(output, error_display_text(current_exception_message()));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!options_ended && arg == "--") {
            options_ended = true;
        } else if (!options_ended && arg == "--help") {
            return print(help().c_str());
        } else if (!options_ended && arg == "--version") {
            return print("keyblend-compose " KEYBLEND_VERSION "\n");
        } else if (!options_ended && arg.size() > 1 && arg[0] == '-') {
            return usage_error("unknown option '" + printable_name(arg) + "'");
        } else {
            files.emplace_back(arg);
        }
    }
    if (files.size() != 3) return usage_error("needs three files: BACKGROUND OVERLAY OUTPUT");
    return run(files[0], files[1], files[2]);
}
