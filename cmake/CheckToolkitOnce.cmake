# Fails when the toolkit exists more than once in the process: App's library or the host program
# defines a function or variable of the toolkit itself (a static copy would give App its own
# loggers, plug-in registry and crash reporter), or does not load the one shared toolkit.
# Run as: cmake -DTOOLKIT=<libsolvane_toolkit.so> -DUSERS=<lib;exe;...> -P CheckToolkitOnce.cmake
cmake_minimum_required(VERSION 3.25)

find_program(_nm NAMES nm REQUIRED)
find_program(_readelf NAMES readelf REQUIRED)

# Strong definitions only (text, data, bss, read-only): inline functions and template
# instances are weak and merged by the dynamic linker, so they are no second copy.
function(_strong_symbols file out)
  execute_process(COMMAND ${_nm} --defined-only --format=posix ${file}
                  OUTPUT_VARIABLE _listing RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "nm could not read ${file}")
  endif()
  string(REGEX MATCHALL "(^|\n)[^ \n]+ [TDBR]" _lines "${_listing}")
  set(_names "")
  foreach(_line IN LISTS _lines)
    string(REGEX REPLACE "^\n?([^ ]+) [TDBR]$" "\\1" _name "${_line}")
    list(APPEND _names "${_name}")
  endforeach()
  set(${out} "${_names}" PARENT_SCOPE)
endfunction()

_strong_symbols(${TOOLKIT} _toolkit)
list(FILTER _toolkit INCLUDE REGEX "7solvane")
list(LENGTH _toolkit _toolkit_count)
if(_toolkit_count EQUAL 0)
  message(FATAL_ERROR "${TOOLKIT} defines no symbol of the toolkit")
endif()
foreach(_symbol IN LISTS _toolkit)
  set("_in_toolkit_${_symbol}" TRUE)
endforeach()
get_filename_component(_toolkit_name ${TOOLKIT} NAME)

set(_faults "")
foreach(_user IN LISTS USERS)
  get_filename_component(_user_name ${_user} NAME)
  execute_process(COMMAND ${_readelf} --dynamic ${_user} OUTPUT_VARIABLE _dynamic)
  if(NOT _dynamic MATCHES "NEEDED[^\n]*\\[${_toolkit_name}\\]")
    string(APPEND _faults "  ${_user_name} does not load ${_toolkit_name}\n")
  endif()
  _strong_symbols(${_user} _own)
  list(FILTER _own INCLUDE REGEX "7solvane")
  set(_copies "")
  foreach(_symbol IN LISTS _own)
    if(DEFINED "_in_toolkit_${_symbol}")
      list(APPEND _copies ${_symbol})
    endif()
  endforeach()
  list(LENGTH _copies _copy_count)
  if(_copy_count GREATER 0)
    list(SUBLIST _copies 0 5 _shown)
    string(REPLACE ";" "\n    " _shown "${_shown}")
    string(APPEND _faults
           "  ${_user_name} has its own copy of ${_copy_count} toolkit symbols, e.g.\n    ${_shown}\n")
  endif()
endforeach()

if(_faults)
  message(FATAL_ERROR "The toolkit is linked more than once:\n${_faults}")
endif()
message(STATUS "${USERS} share the one ${_toolkit_name} (${_toolkit_count} symbols).")
