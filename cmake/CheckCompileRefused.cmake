# Passes when the compiler refuses SOURCE and its diagnostics name every pattern in EXPECT: a
# guard in a header (an attribute, a deleted overload) that only shows when misused.
# Run as: cmake -DCOMPILER=<c++> -DSOURCE=<file> -DINCLUDES=<dir;...> -DEXPECT=<regex;...>
#               -P CheckCompileRefused.cmake
cmake_minimum_required(VERSION 3.25)

set(_flags -std=c++20 -fsyntax-only -fPIC -Werror)
foreach(_dir IN LISTS INCLUDES)
  list(APPEND _flags "-I${_dir}")
endforeach()
execute_process(COMMAND ${COMPILER} ${_flags} ${SOURCE}
                RESULT_VARIABLE _status OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
if(_status EQUAL 0)
  message(FATAL_ERROR "${SOURCE} compiled, but it must be refused")
endif()
foreach(_pattern IN LISTS EXPECT)
  if(NOT _out MATCHES "${_pattern}")
    message(FATAL_ERROR "${SOURCE} was refused, but not for '${_pattern}':\n${_out}")
  endif()
endforeach()
