/*
 * Wraps a decoder over one open file: the constructor builds the chain and rejects bad headers,
 * and Read then passes row ranges to that decoder, aborting unless RowsApart() holds.
 */
#include "platform/graphics/BitmapRows.h"

#include <cstdlib>

#include "platform/graphics/Loading.h"
#include "platform/system/SysUtils.h"

namespace graphics {

struct BitmapRows::State {
    explicit State(const std::string& file_name) : file(file_name), source(file), rows(source) {}
    // Declaration order matters: source keeps a reference to file, and rows is built from source,
    // so each must exist before the next.
    sys::FileStream file;
    FileSource source;
    bmp::StoredRows rows;
};

BitmapRows::BitmapRows(const std::string& file_name) : state_(std::make_unique<State>(file_name)) {
    if (!state_->rows.ok()) throw EInvalidGraphic(state_->rows.error());
}

BitmapRows::~BitmapRows() = default;

// Within the cap, so within int.
int BitmapRows::Width() const noexcept { return static_cast<int>(state_->rows.width()); }

int BitmapRows::Height() const noexcept { return static_cast<int>(state_->rows.height()); }

bool BitmapRows::RowsApart() const noexcept { return state_->rows.rows_apart(); }

TPixelFormat BitmapRows::PixelFormat() const noexcept { return pixel_format(state_->rows.format()); }

// The reference is into state_, so it must not outlive this object.
bmp::Source& BitmapRows::DecoderSource() noexcept { return state_->source; }

void BitmapRows::Read(int top, const Surface& band) {
    // Only band.bits reaches the decoder, not the stride, so a band 100 pixels wide must have a
    // stride of exactly 400 bytes.
    const bool contiguous = band.stride_bytes == static_cast<std::ptrdiff_t>(band.width) * 4;
    if (!RowsApart() || band.width != Width() || !contiguous || top < 0 || band.height < 0) std::abort();  // a bug
    state_->rows.read(static_cast<std::uint64_t>(top), static_cast<std::uint64_t>(band.height), band.bits);
}

}  // namespace graphics
