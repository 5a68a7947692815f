# Helpers to register tests that run inside the harness. Include it from any test folder:
#   include(${PROJECT_SOURCE_DIR}/tests/harness/harness.cmake)
#
# tolve_harness_test(NAME n COMMAND prog args...
#                    [WRAP isolate keyring display]   wrappers, outermost first
#                    [NEEDS_TLS]                      needs the tls fixture (test builds only;
#                                                     the test is not registered otherwise)
#                    LABELS l... TIMEOUT seconds [ENVIRONMENT VAR=value...])
#
# tolve_gtest_suites(TARGET t SUITES Suite1 Suite2 ... [PREFIX p] [WRAP ...] [NEEDS_TLS]
#                    LABELS l... TIMEOUT seconds [ENVIRONMENT ...])
#   one CTest entry per GoogleTest suite (--gtest_filter=Suite.*), named p.Suite, so that slow
#   suites run in parallel, each in its own namespace / keyring when wrapped.
include_guard(GLOBAL)

function(tolve_harness_test)
  cmake_parse_arguments(T "NEEDS_TLS" "NAME;TIMEOUT" "COMMAND;WRAP;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT T_NAME OR NOT T_COMMAND OR NOT T_LABELS OR NOT T_TIMEOUT)
    message(FATAL_ERROR "tolve_harness_test: NAME, COMMAND, LABELS and TIMEOUT are required")
  endif()
  if(T_NEEDS_TLS AND NOT TOLVE_TEST_TRUST_PEM)
    return()
  endif()
  set(harness ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  set(prefix)
  foreach(w IN LISTS T_WRAP)
    if(w STREQUAL "isolate")
      list(APPEND prefix ${harness}/isolate)
    elseif(w STREQUAL "keyring")
      list(APPEND prefix ${harness}/with-keyring)
    elseif(w STREQUAL "display")
      list(APPEND prefix ${harness}/with-display)
    else()
      message(FATAL_ERROR "tolve_harness_test: unknown wrapper ${w}")
    endif()
  endforeach()
  add_test(NAME ${T_NAME} COMMAND ${prefix} ${T_COMMAND})
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
  if(T_ENVIRONMENT)
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  if(T_NEEDS_TLS)
    set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED tls)
  endif()
endfunction()

function(tolve_gtest_suites)
  cmake_parse_arguments(T "NEEDS_TLS" "TARGET;PREFIX;TIMEOUT" "SUITES;WRAP;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT T_PREFIX)
    set(T_PREFIX ${T_TARGET})
  endif()
  set(tls)
  if(T_NEEDS_TLS)
    set(tls NEEDS_TLS)
  endif()
  foreach(suite IN LISTS T_SUITES)
    tolve_harness_test(NAME ${T_PREFIX}.${suite}
      COMMAND $<TARGET_FILE:${T_TARGET}> --gtest_filter=${suite}.*
      WRAP ${T_WRAP} ${tls} LABELS ${T_LABELS} TIMEOUT ${T_TIMEOUT}
      ENVIRONMENT ${T_ENVIRONMENT})
  endforeach()
endfunction()
