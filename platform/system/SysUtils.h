#pragma once
// The program relies on this for its errors' texts, ExtractFilePath, IntToStr and GetLastError.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

// Base of every error the platform raises; Message() is what the error box shows. An error that
// concerns one file names it in FileName() (empty for none): the code that knows which file it is
// working on says so where the error is raised or passes it, so no caller has to guess.
class Exception : public std::exception {
public:
    explicit Exception(std::string message, std::string file_name = {})
        : message_(std::move(message)), file_name_(std::move(file_name)) {}
    const std::string& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    const std::string& FileName() const noexcept { return file_name_; }
    void SetFileName(std::string file_name) { file_name_ = std::move(file_name); }

private:
    std::string message_;
    std::string file_name_;
};

// "Cannot open file "<path>". <reason>": the system's text for errno, or a reason of the program's own.
// The path is shown as printable_name() gives it, as in every error that names a file.
class EFOpenError : public Exception {
public:
    EFOpenError(const std::string& path, int error_number);
    EFOpenError(const std::string& path, const std::string& reason);
};

// "Cannot create file "<path>". <reason>": the system's text for errno, or the writer's own words.
class EFCreateError : public Exception {
public:
    EFCreateError(const std::string& path, int error_number);
    EFCreateError(const std::string& path, const std::string& reason);
};

// "Stream read error": the file ended earlier than it said when it was opened, the system failed to
// read it, or it changed while it was read. ErrorNumber() is the system's error number from the read
// that failed, 0 for none; Reason() says why in words where there is more to say than the message
// ("Input/output error", "The file changed while it was read"), and is empty for a file that ended.
class EReadError : public Exception {
public:
    EReadError();
    EReadError(const std::string& path, int error_number);
    // A file that changed while it was read.
    static EReadError Changed(const std::string& path);
    int ErrorNumber() const noexcept { return error_number_; }
    const std::string& Reason() const noexcept { return reason_; }

private:
    int error_number_ = 0;
    std::string reason_;
};

// "Out of memory", for a file whose picture could not find its memory: the same text the error box
// shows for any failed allocation, with the file it was for.
class EOutOfMemory : public Exception {
public:
    explicit EOutOfMemory(const std::string& path);
};

// "Bitmap image is not valid"; Detail() says which field held which value, for tests and debugging.
class EInvalidGraphic : public Exception {
public:
    explicit EInvalidGraphic(std::string detail, std::string file_name = {});
    // A picture of another kind than a bitmap, refused with its own message ("PNG image is not valid").
    EInvalidGraphic(std::string message, std::string detail, std::string file_name);
    const std::string& Detail() const noexcept { return detail_; }

private:
    std::string detail_;
};

// Raised when a picture is asked for something it cannot give, e.g. "Scan line index out of range".
class EInvalidGraphicOperation : public Exception {
public:
    using Exception::Exception;
};

// The text an error is shown with (the error box, the command line's messages): a full stop is added
// when the last character's code is above '.'.
std::string error_display_text(const std::string& message);

// The message of the exception being handled, for the error box or the command line: an Exception's
// own, "Out of memory" when memory ran out, the library's text for any other. With `decoder_reason`,
// a refused picture's text is followed by the decoder's reason in brackets (for the tools that speak
// to developers). Call it only in a catch.
std::string current_exception_message(bool decoder_reason = false);

// A file name as messages show it: control characters (C0, DEL, and the C1 ones as UTF-8 encodes
// them) as escapes (\n, \t, \r, else \ooo per byte), so that a name can neither break a message's
// line nor send the terminal a command. Every other byte, UTF-8 letters included, stays as it is.
std::string printable_name(std::string_view name);

// Everything up to and including the last '/', or "" when there is none. Works on bytes, so a
// multi-byte UTF-8 name is never split.
std::string ExtractFilePath(std::string_view file_name);

std::string IntToStr(std::int64_t value);

// The calling thread's last-error code, as the graphics functions leave it.
std::uint32_t GetLastError() noexcept;
void SetLastError(std::uint32_t code) noexcept;

inline constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
