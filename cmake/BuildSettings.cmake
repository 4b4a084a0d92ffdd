# Settings of the build that the app reads through AppConfig and the generated headers.
set(SOLVANE_API_BASE "http://127.0.0.1:8765" CACHE STRING
    "Lesson service base address: scheme, host and optional port, no path")
set(SOLVANE_APP_FILING_SITE_HOST "beian.miit.gov.cn" CACHE STRING "Host of the app-filing site")
set(SOLVANE_LICENCE_SITE_HOST "dxzhgl.miit.gov.cn" CACHE STRING "Host of the telecom-licence site")
set(SOLVANE_APP_FILING_NUMBER "京ICP备00000000号-2A" CACHE STRING "App filing number shown on the About page")
set(SOLVANE_LICENCE_NUMBER "京B2-00000000" CACHE STRING "Telecom licence number shown on the About page")
set(SOLVANE_APP_STORE_APP_ID "0000000000" CACHE STRING
    "The product's identifier in the application store (decimal digits), sent to the update plug-in")
set(SOLVANE_CRASH_PROJECT_ADDRESS "https://publickey@crash.solvane.invalid/1" CACHE STRING
    "Crash-report project address (public key, report host, project number)")
set(SOLVANE_BUILD_NUMBER "1" CACHE STRING "Build number shown beside the version")
option(STRICT_COMPLIANCE "Turn off text selection in the login form's fields" OFF)

include(${CMAKE_CURRENT_LIST_DIR}/ValidateBuildSettings.cmake)

if(STRICT_COMPLIANCE)
  set(SOLVANE_STRICT_COMPLIANCE_VALUE true)
else()
  set(SOLVANE_STRICT_COMPLIANCE_VALUE false)
endif()

set(SOLVANE_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${SOLVANE_GENERATED_DIR}/solvane/version.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${SOLVANE_GENERATED_DIR}/solvane/build_settings.h @ONLY)
