# Refuses malformed settings of the build with a clear message. Included by BuildSettings.cmake;
# the tests also run it alone: cmake -DSOLVANE_API_BASE=... -P cmake/ValidateBuildSettings.cmake
foreach(_setting IN ITEMS SOLVANE_API_BASE SOLVANE_BUILD_NUMBER SOLVANE_APP_FILING_SITE_HOST
                          SOLVANE_LICENCE_SITE_HOST SOLVANE_CRASH_PROJECT_ADDRESS
                          SOLVANE_APP_STORE_APP_ID)
  if(NOT DEFINED ${_setting})
    message(FATAL_ERROR "${_setting} is not set")
  endif()
endforeach()

# The base address is the root every other address is derived from; refuse a malformed one here
# rather than at the first request.
if(NOT SOLVANE_API_BASE MATCHES "^(https?)://([^/?#@]+)$")
  message(FATAL_ERROR "SOLVANE_API_BASE must be an http or https address with a host and no path, "
                      "query or fragment (got '${SOLVANE_API_BASE}')")
endif()
set(_scheme "${CMAKE_MATCH_1}")
set(_authority "${CMAKE_MATCH_2}")
if(_scheme STREQUAL "http" AND NOT _authority MATCHES "^(127\\.0\\.0\\.1|localhost|\\[::1\\])(:[0-9]+)?$")
  message(FATAL_ERROR "SOLVANE_API_BASE may use plain http only for a loopback host; "
                      "use https for '${_authority}'")
endif()
if(NOT SOLVANE_BUILD_NUMBER MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOLVANE_BUILD_NUMBER must be a whole number (got '${SOLVANE_BUILD_NUMBER}')")
endif()
if(NOT SOLVANE_APP_STORE_APP_ID MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOLVANE_APP_STORE_APP_ID must be decimal digits (got '${SOLVANE_APP_STORE_APP_ID}')")
endif()
foreach(_host IN ITEMS SOLVANE_APP_FILING_SITE_HOST SOLVANE_LICENCE_SITE_HOST)
  if(NOT ${_host} MATCHES "^[A-Za-z0-9.-]+$")
    message(FATAL_ERROR "${_host} must be a bare host name (got '${${_host}}')")
  endif()
endforeach()
# Plain http only for a crash-report service on this machine (the local lesson service).
if(NOT SOLVANE_CRASH_PROJECT_ADDRESS MATCHES "^https://[^@/]+@[^/]+/[0-9]+$"
   AND NOT SOLVANE_CRASH_PROJECT_ADDRESS MATCHES
       "^http://[^@/]+@(127\\.0\\.0\\.1|localhost)(:[0-9]+)?/[0-9]+$")
  message(FATAL_ERROR "SOLVANE_CRASH_PROJECT_ADDRESS must look like https://KEY@HOST/PROJECT "
                      "or http://KEY@127.0.0.1:PORT/PROJECT "
                      "(got '${SOLVANE_CRASH_PROJECT_ADDRESS}')")
endif()
