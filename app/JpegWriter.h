#pragma once
// keyblend-compose's JPEG output: a baseline JPEG through libjpeg, rows top-down as the composition
// hands them over.

#include <cstdio>
#include <memory>

#include "app/PictureFile.h"

namespace picture_file {

std::unique_ptr<BandWriter> jpeg_writer(std::FILE* out, const WriteOptions& options);

}  // namespace picture_file
