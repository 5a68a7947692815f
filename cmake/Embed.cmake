# Embedding a file's bytes in the program.
#
# From a CMakeLists (include this file first):
#   tolve_embed(OUT_VAR NAME INPUT NAMESPACE)
# generates, at build time, a C++ source in the current binary folder that defines
# `std::string_view NAMESPACE::NAME()` holding the bytes of INPUT, and appends its path to
# OUT_VAR (add it to a target's sources).
#
# The build step runs this same file in script mode:
#   cmake -DINPUT=... -DOUTPUT=... -DNAME=... -DNAMESPACE=... -P Embed.cmake
if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(_tolve_embed_script ${CMAKE_CURRENT_LIST_FILE})
  function(tolve_embed out_var name input namespace)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded_${name}.cpp)
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAME=${name}
              -DNAMESPACE=${namespace} -P ${_tolve_embed_script}
      DEPENDS ${input} ${_tolve_embed_script}
      COMMENT "Embedding ${name}" VERBATIM)
    set(${out_var} ${${out_var}} ${output} PARENT_SCOPE)
  endfunction()
  return()
endif()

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
