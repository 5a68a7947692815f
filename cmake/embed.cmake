# Script mode: writes the bytes of INPUT into OUTPUT as a C++ function
# `std::string_view NAME()` in namespace NAMESPACE. Run as
#   cmake -DINPUT=... -DOUTPUT=... -DNAME=... -DNAMESPACE=... -P embed.cmake
# or, from a CMakeLists, through tolve_embed() (cmake/Embed.cmake).
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes a line keeps the generated file readable in a diff or a debugger.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n  " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated at build time from ${INPUT}; do not edit.\n"
"#include <string_view>\n"
"namespace ${NAMESPACE} {\n"
"namespace {\n"
"const unsigned char k_${NAME}[] = {\n  ${bytes}0x00};\n"
"}  // namespace\n"
"std::string_view ${NAME}();\n"
"std::string_view ${NAME}() { return {reinterpret_cast<const char*>(k_${NAME}), ${size}}; }\n"
"}  // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
