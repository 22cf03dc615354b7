#pragma once
// What the Huffman 1D reader relies on (and the test writer's encoder with it): the run-length codes of
// the fax standard's one-dimensional "modified Huffman" coding, ITU-T T.4, as published.

#include <cstdint>
#include <span>

namespace bmp {

struct FaxCode {
    std::uint16_t run;  // pixels; 64 and more are make-up codes, which a terminating code must follow
    const char* bits;   // the code, first bit first
};

// Terminating codes for runs 0 to 63, then make-up codes for 64 to 1728, of one colour.
std::span<const FaxCode> white_fax_codes();
std::span<const FaxCode> black_fax_codes();
// Make-up codes for 1792 to 2560, the same for both colours.
std::span<const FaxCode> shared_fax_codes();

// End of line: eleven zeros and a one, after any number of zero fill bits.
inline constexpr unsigned kFaxEndOfLineBits = 12;

}  // namespace bmp
