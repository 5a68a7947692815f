# Linux packaging of the shell: `cpack` (or the `package` target) builds a .deb that installs
# the program, its manual page, its desktop entry, the icons into the hicolor theme, and the
# copyright file and changelog that Debian asks of every package (config/debian/).
#
# Include this file from the CMakeLists that defines the program target `tolve_pellory`, after
# the target:
#     include(${PROJECT_SOURCE_DIR}/config/packaging.cmake)
# Package name, version and description come from config/app.json; the maintainer is the
# setting TOLVE_PACKAGE_MAINTAINER, "Name <address>", which defaults to the author's name alone
# (a packager gives the address: Debian's checks refuse a maintainer without one).
if(NOT TARGET tolve_pellory)
  message(FATAL_ERROR "config/packaging.cmake: include it after the tolve_pellory target exists")
endif()

set(_tolve_cfg ${CMAKE_CURRENT_LIST_DIR})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_tolve_cfg}/app.json)
file(READ ${_tolve_cfg}/app.json _tolve_app)
string(JSON _tolve_version GET "${_tolve_app}" identity version)
string(JSON _tolve_description GET "${_tolve_app}" package description)
string(JSON _tolve_maintainer GET "${_tolve_app}" package authors 0)
string(JSON _tolve_code_name GET "${_tolve_app}" package code_name)
string(JSON _tolve_deb_name GET "${_tolve_app}" packaging linux debian_package_name)
string(JSON _tolve_desktop GET "${_tolve_app}" packaging linux desktop_entry)
string(JSON _tolve_icon_name GET "${_tolve_app}" packaging linux icon_name)

set(TOLVE_PACKAGE_MAINTAINER "${_tolve_maintainer}" CACHE STRING
    "The .deb's maintainer, as \"Name <address>\"")

get_target_property(_tolve_program tolve_pellory OUTPUT_NAME)
if(_tolve_program AND NOT _tolve_program STREQUAL _tolve_code_name)
  message(FATAL_ERROR "config/packaging.cmake: the program file must be named ${_tolve_code_name}")
endif()

include(GNUInstallDirs)
install(TARGETS tolve_pellory RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The sign-in's HTTP client, loaded on the first sign-in call from lib/<package>/modules/ beside
# bin/ (a folder below lib/<package>, so that the package needs no ldconfig calls: the module is
# not a library for the dynamic linker's cache).
if(NOT TOLVE_MODULE_INSTALL_SUBDIR STREQUAL _tolve_deb_name)
  message(FATAL_ERROR "config/packaging.cmake: modules must be installed in lib/${_tolve_deb_name}")
endif()
install(TARGETS tolve_signin_curl LIBRARY DESTINATION lib/${TOLVE_MODULE_INSTALL_SUBDIR}/modules)

# The manual page and the changelog, filled in and compressed as Debian wants them (gzip -9n:
# no name or time stamp in the header, so that the same inputs give the same package).
set(_tolve_doc ${CMAKE_CURRENT_BINARY_DIR}/package-doc)
set(TOLVE_VERSION ${_tolve_version})
set(TOLVE_DEB_NAME ${_tolve_deb_name})
set(TOLVE_MAINTAINER ${TOLVE_PACKAGE_MAINTAINER})
set(TOLVE_PANEL_ADDRESS "${TOLVE_PLATFORM_ORIGIN}/app/pellory?standalone=1&sv=1.0.0.13")
configure_file(${_tolve_cfg}/tolve_pellory.1.in ${_tolve_doc}/${_tolve_code_name}.1 @ONLY)
configure_file(${_tolve_cfg}/debian/changelog.in ${_tolve_doc}/changelog @ONLY)
find_program(TOLVE_GZIP gzip REQUIRED)
foreach(_tolve_file ${_tolve_code_name}.1 changelog)
  execute_process(COMMAND ${TOLVE_GZIP} -9n -c ${_tolve_doc}/${_tolve_file}
                  OUTPUT_FILE ${_tolve_doc}/${_tolve_file}.gz COMMAND_ERROR_IS_FATAL ANY)
endforeach()
install(FILES ${_tolve_doc}/${_tolve_code_name}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_tolve_doc}/changelog.gz ${_tolve_cfg}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_tolve_deb_name})
install(FILES ${_tolve_cfg}/${_tolve_desktop} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# Icon file -> hicolor size folder.
foreach(_tolve_icon "32x32.png=32x32" "128x128.png=128x128" "128x128@2x.png=256x256" "icon.png=512x512")
  string(REPLACE "=" ";" _tolve_icon "${_tolve_icon}")
  list(GET _tolve_icon 0 _tolve_file)
  list(GET _tolve_icon 1 _tolve_size)
  install(FILES ${_tolve_cfg}/../desktop-icons/${_tolve_file}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_tolve_size}/apps
          RENAME ${_tolve_icon_name}.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${_tolve_deb_name})
set(CPACK_PACKAGE_VERSION ${_tolve_version})
set(CPACK_PACKAGE_VENDOR ${_tolve_maintainer})
set(CPACK_PACKAGE_CONTACT ${TOLVE_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${_tolve_description})
# Extended description: lines of at most 79 characters, "." for an empty line.
set(CPACK_PACKAGE_DESCRIPTION [[
A desktop window for the Pellory panel of the Tolve platform. It loads the
panel in the system's web view and answers the panel's calls with desktop
services: window control, extra windows, speech, self-update and a sign-in
shared with the maker's other desktop applications, all behind a capability
table built into the program.
.
The program's command-line modes report or end the shared sign-in without
opening a window.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_NAME ${_tolve_deb_name})
set(CPACK_DEBIAN_PACKAGE_VERSION ${_tolve_version})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TOLVE_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Library dependencies (GTK, WebKitGTK, libsecret, ...) are read from the program itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The offline page's antenna is a colour emoji, which no font of a fresh system draws.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-noto-color-emoji)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
include(CPack)
