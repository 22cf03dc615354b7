# cmake -DNAME=<resource name> -DINPUT=<file> -DOUTPUT=<file.cpp> -P embed.cmake
# Turns a file into an object that registers its bytes as a named resource of the program.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
if(hex_length EQUAL 0)
  message(FATAL_ERROR "${INPUT} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n  " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.
#include <cstdint>

#include \"platform/forms/Resources.h\"

namespace {
const std::uint8_t bytes[] = {
  ${bytes}
};
[[maybe_unused]] const bool registered = forms::register_resource(\"${NAME}\", bytes);
}  // namespace
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
