# Runs the configuration generator as the build does: once on the real files (it must succeed
# and write both outputs), once with an origin pattern that carries a port (it must fail with
# exit code 1, name the pattern, and write nothing).
#   -DGEN=tool -DSOURCE=repository -DWORK=scratch folder
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(GLOB permissions ${SOURCE}/config/permissions/*.json)
set(settings --set TOLVE_PLATFORM_ORIGIN=https://app.tolve.test --set TOLVE_SECOND_ORIGIN=https://kelvo.tolve.test
    --set TOLVE_MAKER_DOMAIN=tolve.test)

function(run capability tag)
  execute_process(COMMAND ${GEN} --app ${SOURCE}/config/app.json --permissions ${permissions}
      --capabilities ${capability} --expected-counts ${SOURCE}/config/expected-counts.json ${settings}
      --source ${WORK}/${tag}.cpp --header ${WORK}/${tag}.h
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  set(rc ${rc} PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

run(${SOURCE}/config/capabilities/main.json good)
if(NOT rc EQUAL 0 OR NOT EXISTS ${WORK}/good.cpp OR NOT EXISTS ${WORK}/good.h)
  message(FATAL_ERROR "the real configuration was refused (${rc}): ${err}")
endif()

file(READ ${SOURCE}/config/capabilities/main.json text)
string(REPLACE "\"https://*.@TOLVE_MAKER_DOMAIN@\"" "\"https://*.@TOLVE_MAKER_DOMAIN@:8443\"" bad "${text}")
if(bad STREQUAL text)
  message(FATAL_ERROR "fixture: the maker-domain pattern was not found")
endif()
file(WRITE ${WORK}/bad-capability.json "${bad}")
run(${WORK}/bad-capability.json bad)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "expected exit code 1 for a pattern with a port, got ${rc}: ${err}")
endif()
if(NOT err MATCHES "origin pattern \"https://\\*\\.tolve\\.test:8443\"")
  message(FATAL_ERROR "the error does not name the pattern: ${err}")
endif()
if(EXISTS ${WORK}/bad.cpp OR EXISTS ${WORK}/bad.h)
  message(FATAL_ERROR "a refused configuration still wrote output")
endif()
