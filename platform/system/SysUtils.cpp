/*
 * Builds the texts of the platform's errors and turns a caught exception into the words shown to
 * the user. The file errors put an escaped form of the path in their message but keep the path
 * itself, unchanged, as the file name. At the catching end, one function picks the message by
 * exception type and another adds the closing full stop. The last-error code is held separately
 * for each thread.
 */
#include "platform/system/SysUtils.h"

#include <cstring>
#include <new>

namespace {
constexpr const char* kOutOfMemory = "Out of memory";
}

EFOpenError::EFOpenError(const std::string& path, int error_number) : EFOpenError(path, std::strerror(error_number)) {}

EFOpenError::EFOpenError(const std::string& path, const std::string& reason)
    : Exception("Cannot open file \"" + printable_name(path) + "\". " + reason, path) {}

EFCreateError::EFCreateError(const std::string& path, int error_number)
    : EFCreateError(path, std::strerror(error_number)) {}

EFCreateError::EFCreateError(const std::string& path, const std::string& reason)
    : Exception("Cannot create file \"" + printable_name(path) + "\". " + reason, path) {}

EReadError::EReadError() : Exception("Stream read error") {}

// An error number of 0 leaves the reason empty, since strerror would otherwise supply a text for
// "no error".
EReadError::EReadError(const std::string& path, int error_number)
    : Exception("Stream read error", path),
      error_number_(error_number),
      reason_(error_number != 0 ? std::strerror(error_number) : "") {}

// Built with error number 0, so ErrorNumber() reports no system failure and only the reason tells
// this case from a file that ended early.
EReadError EReadError::Changed(const std::string& path) {
    EReadError error(path, 0);
    error.reason_ = "The file changed while it was read";
    return error;
}

EOutOfMemory::EOutOfMemory(const std::string& path) : Exception(kOutOfMemory, path) {}

EInvalidGraphic::EInvalidGraphic(std::string detail, std::string file_name)
    : Exception("Bitmap image is not valid", std::move(file_name)), detail_(std::move(detail)) {}

EInvalidGraphic::EInvalidGraphic(std::string message, std::string detail, std::string file_name)
    : Exception(std::move(message), std::move(file_name)), detail_(std::move(detail)) {}

std::string printable_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    const auto octal = [&out](unsigned char c) {
        // Three octal digits for one byte, from its top two bits and then three and three: 0x1B
        // becomes \033.
        const char digits[] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + (c >> 3 & 7)),
                               static_cast<char>('0' + (c & 7))};
        out.append(digits, sizeof digits);
    };
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            octal(c);
        } else if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(name[i + 1]) <= 0x9F) {  // U+0080 to U+009F
            // Both bytes of the pair are escaped and the index moves past the second: U+009B,
            // stored as C2 9B, becomes \302\233. Other pairs that begin with C2 are ordinary
            // characters and pass through.
            octal(c);
            octal(static_cast<unsigned char>(name[++i]));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string ExtractFilePath(std::string_view file_name) {
    const auto slash = file_name.rfind('/');
    // The slash itself is kept: "a/b.bmp" gives "a/".
    return slash == std::string_view::npos ? std::string() : std::string(file_name.substr(0, slash + 1));
}

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

namespace {
thread_local std::uint32_t last_error = 0;
}

std::uint32_t GetLastError() noexcept { return last_error; }
void SetLastError(std::uint32_t code) noexcept { last_error = code; }

std::string current_exception_message(bool decoder_reason) {
    try {
        // Rethrows the exception being handled so that the handlers below can sort it by type.
        // With none being handled, this ends the program. The derived types must stay ahead of
        // their bases, or the decoder's reason and the out-of-memory text would never be reached.
        throw;
    } catch (const EInvalidGraphic& e) {
        return decoder_reason ? e.Message() + " (" + e.Detail() + ")" : e.Message();
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::bad_alloc&) {
        // The library's own text ("std::bad_alloc") means nothing to the user; the platform says this.
        return kOutOfMemory;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown exception";
    }
}

std::string error_display_text(const std::string& message) {
    // Compared as unsigned, so a last byte of a UTF-8 letter counts as above '.'. "Out of memory"
    // gains a full stop, while a text ending in '.', ')' or '!' stays as it is.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.')) {
        return message + ".";
    }
    return message;
}
