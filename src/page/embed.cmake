# Writes a C++ source that holds the bytes of INPUT as an array named NAME in namespace
# tolve::page::embedded, with its length. Run as: cmake -DINPUT=... -DOUTPUT=... -DNAME=... -P
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes a line keeps the generated file readable in a diff or a debugger.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n  " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated at build time from ${INPUT}; do not edit.\n"
"#include <cstddef>\n"
"namespace tolve::page::embedded {\n"
"extern const unsigned char ${NAME}[];\n"
"extern const std::size_t ${NAME}_size;\n"
"const unsigned char ${NAME}[] = {\n  ${bytes}0x00};\n"
"const std::size_t ${NAME}_size = ${size};\n"
"}  // namespace tolve::page::embedded\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
