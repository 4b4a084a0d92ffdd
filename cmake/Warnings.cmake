# Warnings are errors in CI (the CI variable is set there) and advice elsewhere.
add_compile_options(-Wall -Wextra)
if(DEFINED ENV{CI} OR SOLVANE_WERROR)
  add_compile_options(-Werror)
endif()
