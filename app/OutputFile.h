#pragma once
// keyblend-compose's OUTPUT, handled with the care cp takes of an existing file:
// - a regular file (or none) is replaced only once the new one is complete: it is written unnamed
//   (O_TMPFILE) in the same folder and linked in by commit(); where the file system cannot, under a
//   hidden temporary name that is removed on failure and on the usual interrupting signals. The
//   replacement keeps the old file's mode and access list, and its owner and group where the caller
//   may set them; it is a new file, so other hard links keep the old picture;
// - a file the caller may not write is refused, as cp refuses it, and left as it is;
// - a symbolic link is written through: its target is replaced and the link stays (a dangling link
//   gets its target created);
// - a FIFO or a device is written straight into, never replaced;
// - a name that stands for a descriptor the process holds (/dev/stdout, /dev/stderr, /dev/fd/N,
//   /proc/self/fd/N, or a link to one of them) is written into that descriptor, never replaced.

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

struct TemporarySlot;

class OutputFile {
public:
    // Makes SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGXFSZ remove the hidden files of every output in
    // flight before they end the process: they are held back from every thread and taken by one that
    // waits for them. Call it once, before the process starts any other thread; outputs made without it
    // leave their hidden names to those signals.
    static void watch_signals();

    // Raises EFCreateError, naming `path`, when the file may not or cannot be written.
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* stream() const { return file_; }

    // Completes the file and gives it its name; raises EFCreateError when that fails.
    void commit();

private:
    struct Destination {
        std::string file;     // the name written to
        int descriptor = -1;  // or the descriptor it stands for
    };
    static Destination follow_links(const std::string& path);
    // Takes `fd` as the stream to write; raises EFCreateError for a descriptor that failed.
    void adopt(int fd);
    void open_beside_target();
    // These return 0, or the errno of what failed.
    int keep_old_attributes(int fd) const;
    int link_into_place(int fd);
    int rename_into_place();
    void discard();
    // Names the hidden temporary file for the signal handlers; returns 0, or the errno of why not.
    int name_temporary(const std::string& name);
    void forget_temporary();

    static constexpr std::size_t kBufferBytes = std::size_t{64} << 10;

    std::string path_;    // as the caller named it, for messages
    std::string target_;  // what is written: `path_` with its symbolic links followed
    std::FILE* file_ = nullptr;
    bool direct_ = false;            // a FIFO or a device, written straight into
    bool unnamed_ = false;           // O_TMPFILE: no name until commit()
    bool replaces_ = false;          // a regular file is there now, whose attributes are `old_`
    TemporarySlot* slot_ = nullptr;  // where the hidden temporary name is kept, once there is one
    struct stat old_ {};
    std::unique_ptr<char[]> buffer_;  // the stream's; declared last, so destroyed after it is closed
};
