/*
 * Turns the command line's arguments into an Options, or into one line saying what is wrong with
 * them, and builds the help text. parse() walks the arguments once, looks each option up in a
 * table and lets that row's function store the value. Rules that involve several options wait
 * until the walk is over, when check_whole() settles the form and the output format, so options
 * may come in any order. The help takes its format names and extensions from the same picture_file
 * table that parsing consults.
 */
#include "app/ComposeOptions.h"

#include <algorithm>
#include <functional>

#include "platform/system/SysUtils.h"

namespace compose_command {
namespace {

using Action = Options::Action;

// Formats are compared by address, so the pointer must be one that points into the formats()
// table, whose first entry is PNG.
bool is_png(const picture_file::Format* format) { return format == &picture_file::formats().front(); }
bool is_jpeg(const picture_file::Format* format) { return format == picture_file::format_named("JPEG"); }

// One option: its name, whether it takes a value, and what it does with it (an error text, or empty).
struct OptionRow {
    std::string_view name;
    bool takes_value;
    // Gets an empty value when the option takes none. A non-empty return ends the parsing with
    // that text as the error.
    std::function<std::string(Options&, std::string_view value)> apply;
};

std::string set_format(Options& options, std::string_view value) {
    // An unknown name leaves nullptr here, which elsewhere means that no format was given; the
    // error returned below keeps such options from being used.
    options.format = picture_file::format_named(value);
    if (options.format != nullptr) return "";
    return "--format takes " + picture_file::names() + ", not '" + printable_name(value) + "'";
}

std::string set_compression(Options& options, std::string_view value) {
    // Exactly one character is accepted, so an empty value, "06" and "+6" are all refused, and the
    // digit's distance from '0' is the level: "6" gives 6.
    if (value.size() == 1 && value[0] >= '0' && value[0] - '0' <= picture_file::kMostPngLevel) {
        options.write.png_level = value[0] - '0';
        return "";
    }
    return "--compression takes a whole number from 0 to " + std::to_string(picture_file::kMostPngLevel) + ", not '" +
           printable_name(value) + "'";
}

std::string set_quality(Options& options, std::string_view value) {
    int quality = 0;
    // Three characters at most, so that the sum below cannot overflow whatever is typed; "085"
    // still passes, as 85.
    const bool digits = !value.empty() && value.size() <= 3 &&
                        std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Text that is not all digits is replaced by an empty view, which leaves quality at 0 and so
    // outside the accepted range. "85" goes 0, 8, 85.
    for (const char c : digits ? value : std::string_view()) quality = quality * 10 + (c - '0');
    if (quality >= picture_file::kLeastJpegQuality && quality <= picture_file::kMostJpegQuality) {
        options.write.jpeg_quality = quality;
        return "";
    }
    return "--quality takes a whole number from " + std::to_string(picture_file::kLeastJpegQuality) + " to " +
           std::to_string(picture_file::kMostJpegQuality) + ", not '" + printable_name(value) + "'";
}

const std::vector<OptionRow>& option_rows() {
    // Built on the first call and kept until the program ends, so the row pointers that
    // option_named() returns stay valid. The short lambdas assign, then use the comma operator to
    // return an empty string, meaning no error.
    static const std::vector<OptionRow> rows{
        {"--overlay", true, [](Options& o, std::string_view v) { return o.overlay = v, std::string(); }},
        {"--output-dir", true, [](Options& o, std::string_view v) { return o.output_dir = v, std::string(); }},
        {"--format", true, set_format},
        {"--compression", true, set_compression},
        {"--quality", true, set_quality},
        {"--stop-on-error", false, [](Options& o, std::string_view) { return o.stop_on_error = true, std::string(); }},
        {"--help", false, [](Options& o, std::string_view) { return o.action = Action::help, std::string(); }},
        {"-h", false, [](Options& o, std::string_view) { return o.action = Action::help, std::string(); }},
        {"--version", false, [](Options& o, std::string_view) { return o.action = Action::version, std::string(); }},
    };
    return rows;
}

// The name must match in full, dashes included: an abbreviation such as "--form" finds nothing and
// returns nullptr.
const OptionRow* option_named(std::string_view name) {
    for (const OptionRow& row : option_rows()) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

// The format OUTPUT is written in: --format's, else the one its extension names (PNG for standard
// output and the batch); nullptr when neither says.
const picture_file::Format* output_format(const Options& options) {
    if (options.format != nullptr) return options.format;
    // Decided before the files are looked at, because in the batch form they are all backgrounds
    // and files[2] would be no output. It relies on check_whole() having set the action already.
    if (options.action == Action::batch) return &picture_file::formats().front();
    if (options.files.size() < 3) return nullptr;
    if (options.files[2] == kStandardStream) return &picture_file::formats().front();
    return picture_file::format_of(options.files[2]);
}

// What is wrong with options that each parsed well, taken together; empty when nothing is. Resolves the
// output's format.
std::string check_whole(Options& options, bool compression_given, bool quality_given) {
    // Either option alone selects the batch form, so that a forgotten partner is reported as such
    // and not as a wrong number of files. An empty value, as in --overlay=, counts as not given.
    const bool batch = !options.overlay.empty() || !options.output_dir.empty();
    if (batch) {
        options.action = Action::batch;
        if (options.overlay.empty() || options.output_dir.empty()) {
            return "the batch form needs both --overlay and --output-dir";
        }
        if (options.files.empty()) return "the batch form needs at least one BACKGROUND";
        // Only the backgrounds are refused here; the batch's overlay may still be - and come from
        // standard input.
        for (const std::string& file : options.files) {
            if (file == kStandardStream) return "a BACKGROUND of the batch form cannot be - (standard input)";
        }
    } else {
        if (options.files.size() != 3) return "needs three files: BACKGROUND OVERLAY OUTPUT";
        // Standard input is one stream and cannot supply two pictures.
        if (options.files[0] == kStandardStream && options.files[1] == kStandardStream) {
            return "standard input (-) can be BACKGROUND or OVERLAY, not both";
        }
    }
    const picture_file::Format* format = output_format(options);
    options.format = format;
    // Only the compose form gets here with nullptr, since the batch falls back to the table's
    // first format; three files are therefore present and files[2] can be named.
    if (format == nullptr) {
        return "cannot tell the format of \"" + printable_name(options.files[2]) + "\": name it " +
               picture_file::extensions() + " or give --format (or - for " + picture_file::formats().front().name +
               " on standard output)";
    }
    // Asks whether the option was typed, not what its value is: --compression 1 equals the
    // default, yet is still refused for a JPEG. The format must be resolved before this test.
    if (compression_given && !is_png(format)) {
        return std::string("--compression is for PNG; the output is ") + format->name;
    }
    if (quality_given && !is_jpeg(format)) return std::string("--quality is for JPEG; the output is ") + format->name;
    return "";
}

}  // namespace

// Stops at the first error, so of two bad options only the earlier is reported. An option given
// twice keeps its last value, as each one overwrites the field.
Parsed parse(std::span<const std::string_view> arguments) {
    Parsed parsed;
    Options& options = parsed.options;
    bool options_ended = false, compression_given = false, quality_given = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view arg = arguments[i];
        // A lone - is too short to be an option and is kept as a file, the standard stream; an
        // empty argument is kept too. After -- everything is a file, even "--help".
        if (options_ended || arg.size() < 2 || arg[0] != '-') {
            options.files.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        // Only long options are split, at their first equals sign: "--output-dir=a=b" gives the
        // name "--output-dir" and the value "a=b". With npos the substr below takes the whole
        // argument, so "-h=x" is looked up as it stands and is unknown.
        const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
        const std::string_view name = arg.substr(0, equals);
        const OptionRow* row = option_named(name);
        if (row == nullptr) {
            parsed.error = "unknown option '" + printable_name(name) + "'";
            return parsed;
        }
        std::string_view value;
        if (row->takes_value && equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
        } else if (row->takes_value && i + 1 < arguments.size()) {
            // Takes the next argument whatever it looks like and moves past it, so "--output-dir
            // --help" names a folder "--help" and shows no help.
            value = arguments[++i];
        } else if (row->takes_value) {
            parsed.error = "option '" + std::string(name) + "' needs a value";
            return parsed;
        } else if (equals != std::string_view::npos) {
            parsed.error = "option '" + std::string(name) + "' takes no value";
            return parsed;
        }
        parsed.error = row->apply(options, value);
        if (!parsed.error.empty()) return parsed;
        // Help and version are answered as soon as they are read, whatever follows.
        if (options.action != Action::compose) return parsed;
        // Remembered apart from the values, because a stored default cannot be told from the same
        // number typed by the user.
        compression_given = compression_given || name == "--compression";
        quality_given = quality_given || name == "--quality";
    }
    // Reached only when each option parsed and neither help nor version was asked for; those two
    // return earlier, with no files required and the format possibly still nullptr.
    parsed.error = check_whole(options, compression_given, quality_given);
    return parsed;
}

namespace {

// What the second form writes for BACKGROUND NAME.bmp: "DIR/NAME.png ... (or NAME.bmp with --format bmp)",
// the formats' own extensions and names.
std::string batch_outputs() {
    const std::span<const picture_file::Format> all = picture_file::formats();
    std::string others;
    // The first format is skipped because the sentence already starts with it as the batch's
    // default.
    for (const picture_file::Format& format : all.subspan(1)) {
        std::string name = format.name;
        // Lowers ASCII letters only, independent of the locale, to show the name as a user would
        // type it after --format.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
        others += std::string(others.empty() ? "" : ", ") + "NAME" + format.extension + " with --format " + name;
    }
    return std::string("DIR/NAME") + all.front().extension + " for BACKGROUND\nNAME.bmp" +
           (others.empty() ? "" : " (or " + others + ")");
}

}  // namespace

std::string help() {
    const std::string format_option = "  --format " + picture_file::names();
    // Pads the option to the 24 columns where the descriptions start. The min keeps the
    // subtraction from going below 1: 18 characters get 6 spaces, while 30 count as 23 and get a
    // single space.
    const std::string format_line =
        format_option + std::string(24 - std::min<std::size_t>(23, format_option.size()), ' ');
    std::string formats;
    for (const picture_file::Format& format : picture_file::formats()) {
        formats += "  " + std::string(format.extension) + "  " + format.stored_as + "\n";
    }
    const std::string png = picture_file::formats().front().name;
    // The raw strings are printed exactly as laid out, line breaks and spaces included, so each
    // piece must end where the inserted text is to begin.
    return R"(Usage: keyblend-compose [OPTION]... BACKGROUND OVERLAY OUTPUT
  or:  keyblend-compose [OPTION]... --overlay OVERLAY --output-dir DIR BACKGROUND...

Lays the picture OVERLAY over the picture BACKGROUND as a click in keyblend's window does: the
overlay's transparent pixels (pure black where it has no alpha, fully transparent where it has) let
the background through, its other pixels cover it, and it is stretched over the whole background.
Each picture may be a BMP, PNG or JPEG file, told apart by its content, not its name; a JPEG is
composed upright, as its EXIF orientation says. The result is written to OUTPUT in the format its
extension names, in any case:
)" + formats +
           "or as " + png +
           R"( to standard output when OUTPUT is -. OUTPUT appears only once it is complete; on
failure it is left as it was. Either BACKGROUND or OVERLAY may be -, to read that picture from
standard input.

The second form lays one OVERLAY over each BACKGROUND and writes )" +
           batch_outputs() + R"(, several pictures at a time; a picture that fails is named
and the others go on.

Options:
  --overlay OVERLAY     the picture laid over every BACKGROUND (the second form)
  --output-dir DIR      the folder that the second form writes into; it must exist
)" + format_line +
           R"(write that format, whatever OUTPUT's name (/dev/null, /dev/stdout, a
                        name from mktemp)
  --compression N       how hard PNG is packed, from 0 (stored) to 9 (smallest); default 1.
                        Rows are Paeth-filtered and packed on all processors, as runs at 1
                        to 5, and at 6 to 9 also by zlib's search at that level where the
                        runs leave little. On two cores a photo-like 1920x1080 picture takes
                        2.23 MB in 32 ms at 1 (6.2 MB in 36 ms at 0, no smaller at 6 or 9),
                        a drawing of that size 227 KB in 28 ms at 1, 153 KB in 57 ms at 6
                        and 115 KB in 184 ms at 9
  --quality N           JPEG's quality, from 1 to 100 (best); default 90. From 90 up colour
                        keeps its full resolution, below it half of it each way
  --stop-on-error       stop the second form at the first picture that fails
  -h, --help            show this help and exit
  --version             show the version and exit
  --                    end of options: a file name after it may start with a dash
An option's value may also follow an equals sign: --format=bmp.

Exit status: 0 when every picture was written, 1 when a picture could not be read, blended or
written, 2 when the arguments are wrong.
)";
}

}  // namespace compose_command
