# Packages a stand-in program with config/packaging.cmake and reads the .deb back: control
# fields from config/app.json, the program in /usr/bin, the sign-in's HTTP module in
# /usr/lib/tolve-pellory/modules, its manual page, the desktop entry, four
# icon sizes, the copyright file and the changelog. With -DLINTIAN=program, the package of a
# packager's build (a maintainer with an address) must also pass Debian's own checks.
#   -DSOURCE=repository -DWORK=scratch folder -DGENERATOR=CMake generator [-DLINTIAN=lintian]
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/src/program)
file(WRITE ${WORK}/src/CMakeLists.txt
  "cmake_minimum_required(VERSION 3.25)\nproject(package_check C)\nadd_subdirectory(program)\n")
file(WRITE ${WORK}/src/program/CMakeLists.txt
  "add_executable(tolve_pellory main.c)\nadd_library(tolve_signin_curl MODULE module.c)\n"
  "set(TOLVE_MODULE_INSTALL_SUBDIR tolve-pellory)\ninclude(${SOURCE}/config/packaging.cmake)\n")
file(WRITE ${WORK}/src/program/main.c "int main(void) { return 0; }\n")
file(WRITE ${WORK}/src/program/module.c
  "#include <stdio.h>\nint tolve_signin_module(void) { return puts(\"module\"); }\n")

function(step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed:\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(package)
  file(REMOVE_RECURSE ${WORK}/build/packages)
  step(${CMAKE_COMMAND} -S ${WORK}/src -B ${WORK}/build -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Release
       -DTOLVE_PLATFORM_ORIGIN=https://app.tolve.test ${ARGN})
  step(${CMAKE_COMMAND} --build ${WORK}/build --target package)
  file(GLOB debs ${WORK}/build/packages/*.deb)
  list(LENGTH debs n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "expected one .deb, found: ${debs}")
  endif()
  set(debs ${debs} PARENT_SCOPE)
endfunction()

package()

step(dpkg-deb --field ${debs} Package Version Maintainer Recommends Description)
foreach(want "Package: tolve-pellory\n" "Version: 1.0.0\n" "Maintainer: Tolve\n"
             "Recommends: fonts-noto-color-emoji\n"
             " A desktop window for the Pellory panel"
             "Description: Tolve desktop standalone — pellory")
  string(FIND "${out}" "${want}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "control fields lack \"${want}\":\n${out}")
  endif()
endforeach()

step(dpkg-deb --contents ${debs})
foreach(want "./usr/bin/tolve_pellory"
             "./usr/lib/tolve-pellory/modules/libtolve_signin_curl.so"
             "./usr/share/applications/tolve-pellory.desktop"
             "./usr/share/icons/hicolor/32x32/apps/tolve-pellory.png"
             "./usr/share/icons/hicolor/128x128/apps/tolve-pellory.png"
             "./usr/share/icons/hicolor/256x256/apps/tolve-pellory.png"
             "./usr/share/icons/hicolor/512x512/apps/tolve-pellory.png"
             "./usr/share/man/man1/tolve_pellory.1.gz"
             "./usr/share/doc/tolve-pellory/copyright"
             "./usr/share/doc/tolve-pellory/changelog.gz")
  string(FIND "${out}" "${want}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the package lacks ${want}:\n${out}")
  endif()
endforeach()

if(LINTIAN)
  package("-DTOLVE_PACKAGE_MAINTAINER=Tolve Packaging <packaging@tolve.test>")
  step(dpkg-deb --field ${debs} Maintainer)
  if(NOT out STREQUAL "Tolve Packaging <packaging@tolve.test>\n")
    message(FATAL_ERROR "the maintainer setting does not reach the package: ${out}")
  endif()
  step(${LINTIAN} --fail-on error,warning --tag-display-limit 0 ${debs})
  message("${out}")
endif()
