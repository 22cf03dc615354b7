#pragma once
// A BMP file written to disk as it is made: the headers first, then the pixel data a piece at a time,
// so that pictures of hundreds of megabytes never sit in memory whole.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/bmpwrite/BmpFields.h"
#include "tools/bmpwrite/Rows.h"

namespace bmpwrite {

class StreamingFile {
public:
    // Creates `path` and writes the headers for `fields` (whose pixel_data is not looked at) and a
    // pixel data of `pixel_data_size` bytes. Throws std::runtime_error when the file cannot be written.
    StreamingFile(const std::string& path, const BmpFields& fields, std::uint64_t pixel_data_size);
    // An uncompressed picture: the pixel data is |height| rows of row_stride bytes.
    StreamingFile(const std::string& path, const BmpFields& fields);
    ~StreamingFile();
    StreamingFile(const StreamingFile&) = delete;
    StreamingFile& operator=(const StreamingFile&) = delete;

    // The next bytes of pixel data, exactly as stored.
    void write(std::span<const std::uint8_t> bytes);

    // Every row of an uncompressed picture, in the order the file stores them: fill(y, row) writes the
    // pixels of row y (0 is the top) into a row of row_stride bytes whose padding is zero.
    template <typename Fill>
    void write_rows(Fill fill) {
        const int height = fields_.height < 0 ? -fields_.height : fields_.height;
        std::vector<std::uint8_t> row(row_stride(fields_.width, fields_.bit_count), 0);
        for (int stored = 0; stored < height; ++stored) {
            fill(fields_.height < 0 ? stored : height - 1 - stored, std::span<std::uint8_t>(row));
            write(row);
        }
    }

    // Closes the file; throws std::runtime_error when anything written did not reach it.
    void close();

private:
    [[noreturn]] void fail() const;

    std::string path_;
    BmpFields fields_;
    int fd_ = -1;
};

}  // namespace bmpwrite
