# Warnings are errors in CI (the CI variable is set there, or -DSOLVANE_WERROR=ON) and advice
# elsewhere.
if(DEFINED ENV{CI})
  set(_werror_default ON)
else()
  set(_werror_default OFF)
endif()
option(SOLVANE_WERROR "Treat compiler warnings as errors" ${_werror_default})

add_compile_options(-Wall -Wextra
                    $<$<COMPILE_LANGUAGE:CXX>:-Wshadow$<SEMICOLON>-Wnon-virtual-dtor$<SEMICOLON>-Wold-style-cast>)
if(SOLVANE_WERROR)
  add_compile_options(-Werror)
endif()
