#include "platform/system/SysUtils.h"

#include <cstring>
#include <new>

EFOpenError::EFOpenError(const std::string& path, int error_number) : EFOpenError(path, std::strerror(error_number)) {}

EFOpenError::EFOpenError(const std::string& path, const std::string& reason)
    : Exception("Cannot open file \"" + path + "\". " + reason) {}

EFCreateError::EFCreateError(const std::string& path, int error_number)
    : Exception("Cannot create file \"" + path + "\". " + std::strerror(error_number)) {}

EReadError::EReadError() : Exception("Stream read error") {}

EInvalidGraphic::EInvalidGraphic(std::string detail)
    : Exception("Bitmap image is not valid"), detail_(std::move(detail)) {}

std::string ExtractFilePath(std::string_view file_name) {
    const auto slash = file_name.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(file_name.substr(0, slash + 1));
}

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

namespace {
thread_local std::uint32_t last_error = 0;
}

std::uint32_t GetLastError() noexcept { return last_error; }
void SetLastError(std::uint32_t code) noexcept { last_error = code; }

std::string current_exception_message() {
    try {
        throw;
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::bad_alloc&) {
        // The library's own text ("std::bad_alloc") means nothing to the user; the platform says this.
        return "Out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown exception";
    }
}

std::string error_display_text(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.')) {
        return message + ".";
    }
    return message;
}
