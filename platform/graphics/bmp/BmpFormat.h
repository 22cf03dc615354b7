#pragma once
// The numbers of the BMP format that its reader and its writers share: the headers' sizes and the
// compression field's values.

#include <cstdint>

namespace bmp {

inline constexpr std::uint32_t kFileHeaderSize = 14;
inline constexpr std::uint32_t kCoreHeaderSize = 12;  // OS/2 1.x: 16-bit sizes, 3-byte palette entries
inline constexpr std::uint32_t kInfoHeaderSize = 40;  // Windows; the longer ones begin with its fields
inline constexpr std::uint32_t kOs2HeaderSize = 64;   // OS/2 2.x, whole; a file may cut it short

// The compression field's values by the names Windows and OS/2 give them: under an OS/2 2.x header 3
// and 4 mean Huffman 1D and RLE24. A namespace of their own, so that a writer can take them all at once.
namespace compression {
inline constexpr std::uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_JPEG = 4, BI_PNG = 5,
                               BI_ALPHABITFIELDS = 6;
inline constexpr std::uint32_t BCA_UNCOMP = 0, BCA_RLE8 = 1, BCA_RLE4 = 2, BCA_HUFFMAN1D = 3, BCA_RLE24 = 4;
}  // namespace compression

}  // namespace bmp
