# Fails when a source file includes a header of a layer above its own (or of a sibling feature).
# Run as: cmake -DROOT=<source dir> -P CheckLayers.cmake
#
# Layers, lowest first:
#   toolkit/                      our stand-ins for toolkit facilities
#   packages/<p>/client|linux     the two sides of each native plug-in (each sees only itself)
#   app/config, app/account, app/ui
#   app/whiteboard                the board: the one feature another feature may use
#   app/<feature>                 login, settings, legal, classroom, ...
#   app/*.h|cpp                   the composition root
#   host/                         main and the native plug-ins' registration
cmake_minimum_required(VERSION 3.25)

set(_app_layers config account ui)

function(_allowed_prefixes file out)
  set(_allowed "toolkit/")
  if(file MATCHES "^toolkit/")
  elseif(file MATCHES "^packages/([^/]+)/([^/]+)/")
    list(APPEND _allowed "packages/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}/" "packages/${CMAKE_MATCH_1}/shared/")
  elseif(file MATCHES "^app/([^/]+)/")
    set(_folder ${CMAKE_MATCH_1})
    list(APPEND _allowed "app/config/")
    if(_folder STREQUAL "config")
    elseif(_folder STREQUAL "account")
      list(APPEND _allowed "app/account/")
    else()
      list(APPEND _allowed "app/account/" "app/ui/" "app/${_folder}/" "packages/[^/]+/client/")
      if(_folder STREQUAL "classroom")
        list(APPEND _allowed "app/whiteboard/")
      endif()
    endif()
  elseif(file MATCHES "^app/[^/]+$")
    list(APPEND _allowed "app/" "packages/[^/]+/client/")
  elseif(file MATCHES "^host/")
    list(APPEND _allowed "host/" "app/app_entry\\.h$" "packages/[^/]+/linux/")
  elseif(file MATCHES "^tools/([^/]+)/")
    list(APPEND _allowed "tools/${CMAKE_MATCH_1}/")
  else()
    set(_allowed ".*")
  endif()
  set(${out} "${_allowed}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE _files RELATIVE ${ROOT}
     ${ROOT}/toolkit/*.h ${ROOT}/toolkit/*.cpp ${ROOT}/packages/*.h ${ROOT}/packages/*.cpp
     ${ROOT}/app/*.h ${ROOT}/app/*.cpp ${ROOT}/host/*.h ${ROOT}/host/*.cpp
     ${ROOT}/tools/*.h ${ROOT}/tools/*.cpp)
set(_violations "")
foreach(_file IN LISTS _files)
  _allowed_prefixes(${_file} _allowed)
  file(STRINGS ${ROOT}/${_file} _includes REGEX "^#include \"(toolkit|packages|app|host|tools|tests)/")
  foreach(_line IN LISTS _includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" _header "${_line}")
    set(_ok FALSE)
    foreach(_prefix IN LISTS _allowed)
      if(_header MATCHES "^${_prefix}")
        set(_ok TRUE)
        break()
      endif()
    endforeach()
    if(NOT _ok)
      string(APPEND _violations "  ${_file} includes ${_header}\n")
    endif()
  endforeach()
endforeach()

if(_violations)
  message(FATAL_ERROR "Includes that run against the layers (see ARCHITECTURE.md):\n${_violations}")
endif()
list(LENGTH _files _count)
message(STATUS "Every include of ${_count} files points down the layers.")
