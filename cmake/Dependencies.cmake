# Every outside library, found once for the whole build and named dep::<name>. Targets link
# these names only; no folder looks a library up on its own. Included by the top-level
# CMakeLists.txt and by the Windows build (cmake/windows), before any folder is added.
#
#   dep::json        nlohmann/json (header-only)
#   dep::brotlidec   Brotli decoder          dep::brotlienc  Brotli encoder
#   dep::zlib        zlib (the icon reader's PNG data)
#   dep::icu         ICU's common library (IDNA for URL hosts)
#   dep::curl        libcurl                 dep::secret     libsecret (Secret Service)
#   dep::asio        standalone Asio (header-only)
#   dep::webkit      GTK 3, WebKitGTK 4.1 and libsoup 3
#   dep::x11         Xlib                    dep::gdk_pixbuf gdk-pixbuf (screenshots in tests)
# On Windows only dep::json is found: the system's own services stand in for the rest.
include_guard(GLOBAL)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# pkg_check_modules with a global imported target, and the dep:: name for it.
function(tolve_dependency name)
  pkg_check_modules(TOLVE_DEP_${name} REQUIRED IMPORTED_TARGET GLOBAL ${ARGN})
  add_library(dep::${name} ALIAS PkgConfig::TOLVE_DEP_${name})
endfunction()

tolve_dependency(json nlohmann_json)
if(WIN32)
  return()
endif()

tolve_dependency(brotlidec libbrotlidec)
tolve_dependency(brotlienc libbrotlienc)
tolve_dependency(zlib zlib)
tolve_dependency(icu icu-uc)
tolve_dependency(curl libcurl)
tolve_dependency(secret libsecret-1)

find_path(TOLVE_ASIO_INCLUDE asio.hpp REQUIRED)
add_library(tolve_dep_asio INTERFACE)
target_include_directories(tolve_dep_asio SYSTEM INTERFACE ${TOLVE_ASIO_INCLUDE})
target_compile_definitions(tolve_dep_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
add_library(dep::asio ALIAS tolve_dep_asio)

if(TOLVE_GUI)
  tolve_dependency(webkit gtk+-3.0 webkit2gtk-4.1 libsoup-3.0)
  tolve_dependency(x11 x11)
  tolve_dependency(gdk_pixbuf gdk-pixbuf-2.0)
endif()

# The script engine of the page and URL tests and the URL benchmark.
if(NOT TOLVE_FUZZ)
  find_program(TOLVE_NODE node REQUIRED)
endif()
