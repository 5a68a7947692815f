# cmake -DPROGRAM=path [-DEMULATOR=path] [-DARGS=a,b] -DEXPECTED=text -P expect-output.cmake
# Runs PROGRAM (through EMULATOR when cross-built) and passes when it exits with status 0,
# writes nothing on its standard error, and its standard output is EXPECTED, line endings
# aside. A crash after the right output fails.
string(REPLACE "," ";" args "${ARGS}")
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${args}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
string(REGEX REPLACE "[\r\n]+$" "" out "${out}")
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "exit status ${status}\nstdout: ${out}\nstderr: ${err}")
endif()
if(NOT err STREQUAL "")
  message(FATAL_ERROR "unexpected standard error: ${err}")
endif()
if(NOT out STREQUAL EXPECTED)
  message(FATAL_ERROR "output [${out}], expected [${EXPECTED}]")
endif()
