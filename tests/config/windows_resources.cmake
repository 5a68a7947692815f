# Compiles the Windows resource script with the MinGW resource compiler, then decompiles it and
# checks what the program file will carry.
#   -DWINDRES=tool -DRC=config/windows/app.rc -DWORK=scratch folder
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${WINDRES} -O coff ${RC} ${WORK}/app.res.o RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "windres failed: ${err}")
endif()
execute_process(COMMAND ${WINDRES} -O rc -i ${RC} -o ${WORK}/app.out.rc RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "windres -O rc failed: ${err}")
endif()
file(READ ${WORK}/app.out.rc out)
foreach(want
    "RT_GROUP_ICON"
    "Has 7 elements"
    "RT_MANIFEST"
    "FILEVERSION 1, 0, 0, 0"
    "PRODUCTVERSION 1, 0, 0, 0"
    "BLOCK \"000004b0\""
    "VALUE \"FileDescription\", \"Tolve-pellory\""
    "VALUE \"ProductName\", \"Tolve-pellory\""
    "VALUE \"FileVersion\", \"1.0.0\""
    "VALUE \"ProductVersion\", \"1.0.0\""
    "VALUE \"CompanyName\", \"Tolve\""
    "All rights reserved."
    "VALUE \"Translation\", 0x0, 1200"
    # Persian text arrives as UTF-16 code units (the start of the notice's first Persian word).
    "\\x062a\\x0645\\x0627\\x0645\\x06cc")
  string(FIND "${out}" "${want}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the compiled resources lack: ${want}")
  endif()
endforeach()
