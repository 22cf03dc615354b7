#pragma once
// The program relies on this for the resources it carries: TFORM1 and MAINICON.
// The build turns each file under resources/ into an object that registers itself here before main().

#include <cstdint>
#include <span>
#include <string_view>

namespace forms {

// Returns true so that a registration can initialise a namespace-scope constant.
bool register_resource(std::string_view name, std::span<const std::uint8_t> bytes);

// The bytes of a resource; raises an Exception when the program carries none of that name.
std::span<const std::uint8_t> find_resource(std::string_view name);

}  // namespace forms
