# Settings of the build that the app reads through AppConfig and the generated headers.
set(SOLVANE_API_BASE "http://127.0.0.1:8765" CACHE STRING
    "Lesson service base address: scheme, host and optional port, no path")
set(SOLVANE_APP_FILING_SITE_HOST "beian.miit.gov.cn" CACHE STRING "Host of the app-filing site")
set(SOLVANE_LICENCE_SITE_HOST "dxzhgl.miit.gov.cn" CACHE STRING "Host of the telecom-licence site")
set(SOLVANE_APP_FILING_NUMBER "京ICP备00000000号-2A" CACHE STRING "App filing number shown on the About page")
set(SOLVANE_LICENCE_NUMBER "京B2-00000000" CACHE STRING "Telecom licence number shown on the About page")
set(SOLVANE_CRASH_PROJECT_ADDRESS "https://publickey@crash.solvane.invalid/1" CACHE STRING
    "Crash-report project address (public key, report host, project number)")
set(SOLVANE_BUILD_NUMBER "1" CACHE STRING "Build number shown beside the version")
option(STRICT_COMPLIANCE "Turn off text selection in the login form's fields" OFF)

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
foreach(_host IN ITEMS SOLVANE_APP_FILING_SITE_HOST SOLVANE_LICENCE_SITE_HOST)
  if(NOT ${_host} MATCHES "^[A-Za-z0-9.-]+$")
    message(FATAL_ERROR "${_host} must be a bare host name (got '${${_host}}')")
  endif()
endforeach()
if(NOT SOLVANE_CRASH_PROJECT_ADDRESS MATCHES "^https://[^@/]+@[^/]+/[0-9]+$")
  message(FATAL_ERROR "SOLVANE_CRASH_PROJECT_ADDRESS must look like https://KEY@HOST/PROJECT "
                      "(got '${SOLVANE_CRASH_PROJECT_ADDRESS}')")
endif()
if(STRICT_COMPLIANCE)
  set(SOLVANE_STRICT_COMPLIANCE_VALUE true)
else()
  set(SOLVANE_STRICT_COMPLIANCE_VALUE false)
endif()

set(SOLVANE_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${SOLVANE_GENERATED_DIR}/solvane/version.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${SOLVANE_GENERATED_DIR}/solvane/build_settings.h @ONLY)
