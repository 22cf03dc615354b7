#include "platform/forms/Resources.h"

#include <map>
#include <string>

#include "platform/system/SysUtils.h"

namespace forms {
namespace {
// A function-local table: registrations run during static initialisation, in no fixed order.
std::map<std::string, std::span<const std::uint8_t>, std::less<>>& table() {
    static std::map<std::string, std::span<const std::uint8_t>, std::less<>> resources;
    return resources;
}
}  // namespace

bool register_resource(std::string_view name, std::span<const std::uint8_t> bytes) {
    table().insert_or_assign(std::string(name), bytes);
    return true;
}

std::span<const std::uint8_t> find_resource(std::string_view name) {
    const auto it = table().find(name);
    if (it == table().end()) throw Exception("Resource " + std::string(name) + " not found");
    return it->second;
}

}  // namespace forms
