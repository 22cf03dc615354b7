#include "platform/forms/x11/PropertyWords.h"

#include <cstring>

namespace forms::x11 {

std::optional<std::vector<long>> words_of_reply(int format, const unsigned char* data, unsigned long count) {
    if (format != 32 || (data == nullptr && count != 0)) return std::nullopt;
    std::vector<long> words(count);
    if (count != 0) std::memcpy(words.data(), data, count * sizeof(long));
    return words;
}

std::optional<FrameExtents> frame_extents_of(std::span<const long> words) {
    if (words.size() != 4) return std::nullopt;
    const auto width = [](long v) { return v < 0 || v > 200 ? 0 : static_cast<int>(v); };
    return FrameExtents{width(words[0]), width(words[1]), width(words[2]), width(words[3])};
}

bool wm_state_is_iconic(std::span<const long> words) {
    constexpr long kIconicState = 3;  // ICCCM: WithdrawnState 0, NormalState 1, IconicState 3
    return !words.empty() && words.front() == kIconicState;
}

bool key_is_down(std::span<const char, 32> keys, unsigned int code) {
    if (code >= 256) return false;
    return (unsigned{static_cast<unsigned char>(keys[code / 8])} >> (code % 8)) & 1u;
}

}  // namespace forms::x11
