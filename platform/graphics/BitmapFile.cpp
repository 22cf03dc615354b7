#include "platform/graphics/BitmapFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <span>

#include "platform/graphics/bmp/BmpDecoder.h"
#include "platform/graphics/bmp/StreamEnds.h"
#include "platform/system/FileStream.h"
#include "platform/system/SysUtils.h"

namespace graphics {
namespace {

// Feeds the decoder from an open file: it reads the headers first, then only what they declare.
class FileSource final : public bmp::Source {
public:
    explicit FileSource(const std::string& file_name) : file_(file_name) {}
    const sys::FileStream& file() const noexcept { return file_; }
    std::uint64_t size() const override { return file_.size(); }
    void read(std::uint64_t offset, std::span<std::uint8_t> out) override { file_.read_at(offset, out); }

private:
    sys::FileStream file_;
};

// Bytes that came whole from a stream, kept with the picture.
class HeldBytes final : public bmp::Source {
public:
    explicit HeldBytes(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)), source_(bytes_) {}
    std::uint64_t size() const override { return source_.size(); }
    void read(std::uint64_t offset, std::span<std::uint8_t> out) override { source_.read(offset, out); }

private:
    std::vector<std::uint8_t> bytes_;
    bmp::MemorySource source_;
};

// A stream as the decoder reads its headers: it claims to be as long as a picture may be, and reads
// on as far as the decoder asks, so that the headers say how much of it the picture needs.
class UnfoldingStream final : public bmp::Source {
public:
    struct Ended {};  // the stream ended before a read the decoder asked for

    explicit UnfoldingStream(sys::StreamBytes& stream) : stream_(stream) {}
    std::uint64_t size() const override { return bmp::kMaxPictureBytes; }
    void read(std::uint64_t offset, std::span<std::uint8_t> out) override {
        if (!stream_.hold(offset + out.size())) throw Ended{};
        std::memcpy(out.data(), stream_.bytes().data() + offset, out.size());
    }

private:
    sys::StreamBytes& stream_;
};

bmp::Inputs inputs_of(Formats formats) {
    return formats == Formats::bmp ? bmp::Inputs::bmp : bmp::Inputs::bmp_png_jpeg;
}

// Reads as much of `stream` as the picture in it needs.
void read_picture_of(sys::StreamBytes& stream, const std::string& name, Formats formats) {
    const auto more_than_a_picture = [&] {
        if (stream.hold(bmp::kMaxPictureBytes + 1)) throw EInvalidGraphic("more than 2 GiB on standard input", name);
    };
    // A signature is matched byte by byte as it arrives, so that what is none of the three is refused at
    // its first byte that differs, whatever follows, or never comes.
    const auto starts_as = [&](std::span<const std::uint8_t> signature) {
        for (std::size_t i = 0; i < signature.size(); ++i) {
            if (!stream.hold(i + 1) || stream.bytes()[i] != signature[i]) return false;
        }
        return true;
    };
    // A PNG or JPEG file is read as far as its structure says it ends (a stream that ends first is held
    // whole, and refused as a file of that length would be).
    const bmp::ArrivingBytes arriving{[&](std::uint64_t size) { return stream.hold(size); },
                                      [&](std::uint64_t at_most) { return stream.read_some(at_most); },
                                      [&] { return std::span<const std::uint8_t>(stream.bytes()); }};
    const auto read_to = [&](std::optional<std::uint64_t> end) {
        if (!end) return;
        if (*end > bmp::kMaxPictureBytes) throw EInvalidGraphic("more than 2 GiB on standard input", name);
        stream.hold(*end);
    };
    if (formats != Formats::bmp && starts_as(bmp::kPngSignature)) {
        return read_to(bmp::png_end(arriving, bmp::kMaxPictureBytes));
    }
    if (formats != Formats::bmp && starts_as(bmp::kJpegStart)) {
        return read_to(bmp::jpeg_end(arriving, bmp::kMaxPictureBytes));
    }
    // What does not start as a BMP file does is refused at once, whatever may follow, or never end.
    if (!stream.hold(2) || stream.bytes()[0] != 'B' || stream.bytes()[1] != 'M') return;
    UnfoldingStream unfolding(stream);
    bmp::Extent extent;
    try {
        extent = bmp::extent(unfolding);
    } catch (const UnfoldingStream::Ended&) {
        return;  // all of it is held: as a file of that length, it is refused
    }
    switch (extent.kind) {
        case bmp::Extent::Kind::refused: return;  // the headers held show why, as in a file
        case bmp::Extent::Kind::bytes: stream.hold(extent.bytes); return;
        case bmp::Extent::Kind::to_the_end: return more_than_a_picture();
    }
}

// Refuses a picture of that kind for `reason`, naming the file.
[[noreturn]] void refuse_as(bmp::FileKind kind, std::string reason, const std::string& name) {
    switch (kind) {
        case bmp::FileKind::png: throw EInvalidGraphic("PNG image is not valid", std::move(reason), name);
        case bmp::FileKind::jpeg: throw EInvalidGraphic("JPEG image is not valid", std::move(reason), name);
        case bmp::FileKind::bmp: break;
    }
    throw EInvalidGraphic(std::move(reason), name);
}

}  // namespace

std::unique_ptr<BitmapFile> BitmapFile::FromStream(std::string name, int fd, Formats formats) {
    sys::StreamBytes stream(fd);
    try {
        read_picture_of(stream, name, formats);
    } catch (Exception& error) {
        if (error.FileName().empty()) error.SetFileName(name);
        throw;
    }
    return std::make_unique<BitmapFile>(std::move(name), stream.take(), formats);
}

struct BitmapFile::State {
    State(std::string file_name, std::unique_ptr<bmp::Source> bytes, Formats formats,
          const sys::FileStream* opened = nullptr)
        : name(std::move(file_name)),
          source(std::move(bytes)),
          file(opened),
          picture(*source, bmp::kMaxPictureBytes, inputs_of(formats)) {}
    std::string name;
    std::unique_ptr<bmp::Source> source;
    const sys::FileStream* file;  // the open file the bytes come from; none for bytes held in memory
    bmp::StoredPicture picture;
};

std::unique_ptr<BitmapFile::State> BitmapFile::opened(const std::string& file_name, Formats formats) {
    auto source = std::make_unique<FileSource>(file_name);
    const sys::FileStream* file = &source->file();
    return std::make_unique<State>(file_name, std::move(source), formats, file);
}

BitmapFile::BitmapFile(const std::string& file_name, Formats formats) : state_(opened(file_name, formats)) {
    if (!state_->picture.ok()) refuse();
}

BitmapFile::BitmapFile(std::string name, std::vector<std::uint8_t> bytes, Formats formats)
    : state_(std::make_unique<State>(std::move(name), std::make_unique<HeldBytes>(std::move(bytes)), formats)) {
    if (!state_->picture.ok()) refuse();
}

void BitmapFile::refuse() const { refuse_as(state_->picture.kind(), state_->picture.error(), state_->name); }

BitmapFile::~BitmapFile() = default;

const std::string& BitmapFile::FileName() const noexcept { return state_->name; }

// Within the cap, so within int.
int BitmapFile::Width() const noexcept { return static_cast<int>(state_->picture.width()); }

int BitmapFile::Height() const noexcept { return static_cast<int>(state_->picture.height()); }

bool BitmapFile::RowsApart() const noexcept { return state_->picture.rows_apart(); }

TPixelFormat BitmapFile::PixelFormat() const noexcept { return pixel_format(state_->picture.format()); }

bmp::DecodeResult BitmapFile::Decode(const PartOf& part) {
    return checked(ForThisFile([&] { return state_->picture.decode(part); }));
}

bmp::DecodeResult BitmapFile::DecodeSampled(int width, int height) {
    return checked(ForThisFile([&] {
        return state_->picture.decode_sampled(static_cast<std::uint64_t>(std::max(width, 0)),
                                              static_cast<std::uint64_t>(std::max(height, 0)));
    }));
}

bmp::DecodeResult BitmapFile::checked(bmp::DecodeResult result) const {
    if (!result.ok()) refuse_as(state_->picture.kind(), std::move(result.error), state_->name);
    CheckUnchanged();  // all of the file that a decode reads has been read
    return result;
}

void BitmapFile::Read(int top, const Surface& band) {
    const bool contiguous = band.stride_bytes == static_cast<std::ptrdiff_t>(band.width) * 4;
    if (!RowsApart() || band.width != Width() || !contiguous || top < 0 || band.height < 0) std::abort();  // a bug
    ForThisFile([&] {
        state_->picture.read(static_cast<std::uint64_t>(top), static_cast<std::uint64_t>(band.height), band.bits);
    });
}

void BitmapFile::CheckUnchanged() const {
    if (state_->file != nullptr) state_->file->check_unchanged();
}

void BitmapFile::name_current_error() {
    try {
        throw;
    } catch (Exception& error) {
        if (error.FileName().empty()) error.SetFileName(state_->name);
        throw;
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(state_->name);
    }
}

TPixelFormat pixel_format(bmp::StoredFormat format) {
    switch (format) {
        case bmp::StoredFormat::bits1: return pf1bit;
        case bmp::StoredFormat::bits4: return pf4bit;
        case bmp::StoredFormat::bits8: return pf8bit;
        case bmp::StoredFormat::bits15: return pf15bit;
        case bmp::StoredFormat::bits16: return pf16bit;
        case bmp::StoredFormat::bits24: return pf24bit;
        case bmp::StoredFormat::bits32: return pf32bit;
        case bmp::StoredFormat::bits2:
        case bmp::StoredFormat::bits64:
        case bmp::StoredFormat::jpeg:
        case bmp::StoredFormat::png: return pfCustom;  // formats the platform has no name for
    }
    return pfCustom;
}

}  // namespace graphics
