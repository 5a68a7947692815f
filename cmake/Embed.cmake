# tolve_embed(OUT_VAR NAME INPUT NAMESPACE): generates, at build time, a C++ source in the
# current binary folder that defines `std::string_view NAMESPACE::NAME()` holding the bytes
# of INPUT, and appends its path to OUT_VAR (add it to a target's sources).
set(_tolve_embed_script ${CMAKE_CURRENT_LIST_DIR}/embed.cmake)
function(tolve_embed out_var name input namespace)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded_${name}.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAME=${name}
            -DNAMESPACE=${namespace} -P ${_tolve_embed_script}
    DEPENDS ${input} ${_tolve_embed_script}
    COMMENT "Embedding ${name}" VERBATIM)
  set(${out_var} ${${out_var}} ${output} PARENT_SCOPE)
endfunction()
