#pragma once
// The decoder fed from an open file: it reads the headers first, then only what they declare.

#include <cstdint>
#include <span>

#include "platform/graphics/bmp/BmpDecoder.h"
#include "platform/system/FileStream.h"

namespace graphics {

class FileSource final : public bmp::Source {
public:
    explicit FileSource(const sys::FileStream& file) : file_(file) {}
    std::uint64_t size() const override { return file_.size(); }
    void read(std::uint64_t offset, std::span<std::uint8_t> out) override { file_.read_at(offset, out); }

private:
    const sys::FileStream& file_;
};

}  // namespace graphics
